#pragma once
// Files of this host: the tool's own walk and read(2).

#include "ctl/file_reader.h"

class oc_local_file_source_t : public oc_file_source_t {
public:
    // With `links_within_roots` the walk follows no link out of the given paths.
    explicit oc_local_file_source_t(bool links_within_roots) : links_within_roots_(links_within_roots) {}

    void for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback) override;
    std::unique_ptr<oc_file_reader_t> open(const std::string& path) override;

private:
    bool links_within_roots_;
};
