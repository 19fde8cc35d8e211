#pragma once
// Where the chunk queue reads files from: the walk of the given paths and the
// bytes of each file, one reader per file. The local disk is one source; a
// remote host can be another.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ctl/file_place.h"
#include "ctl/paths.h"

class oc_file_reader_t {
public:
    virtual ~oc_file_reader_t() = default;
    // The file that is being read, as it is named on its device.
    virtual oc_file_identity_t identity() const = 0;
    // Up to `size` bytes into `buffer`; 0 at the end of the file. Throws
    // filesystem_error "read" with the path.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

class oc_file_source_t {
public:
    virtual ~oc_file_source_t() = default;
    // Calls `callback` for each regular file under `paths`, in walk order; a
    // failure of one path or entry is logged and the walk goes on. The
    // callback may throw something that is no std::exception to end the walk.
    virtual void for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback) = 0;
    // The file opened for reading. Throws filesystem_error "open" with the path.
    virtual std::unique_ptr<oc_file_reader_t> open(const std::string& path) = 0;
};
