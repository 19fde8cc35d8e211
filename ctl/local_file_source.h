#pragma once
// Files of this host: the tool's own walk and read(2).

#include <memory>

#include "ctl/file_reader.h"
#include "ctl/own_link_changes.h"

class oc_local_file_source_t : public oc_file_source_t {
public:
    // With `writes_back` the walk follows no link out of the given paths and
    // each file comes with its place.
    explicit oc_local_file_source_t(bool writes_back) : writes_back_(writes_back) {}

    void for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks) override;
    // Opens the name where the walk found it, without following a link or
    // blocking. Throws oc_symlink_skipped_t when a link holds the name by now;
    // system_error EC_NOT_A_REGULAR_FILE when a special file held it at the
    // open, EC_FILE_WAS_CHANGED when it held another file, none, or one that
    // its owner holds against readers; else system_error "open" (without the
    // path, which the walk's Warning names).
    std::unique_ptr<oc_file_reader_t> open(const oc_walked_file_t& file) override;

private:
    bool writes_back_;
    std::shared_ptr<oc_own_link_changes_t> own_changes_ = std::make_shared<oc_own_link_changes_t>();
};
