#pragma once
// Where the chunk queue reads files from: the walk of the given paths and the
// bytes of each file, one reader per file. The local disk is one source; a
// test can be another.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ctl/file_place.h"
#include "ctl/walk.h"

class oc_file_reader_t {
public:
    virtual ~oc_file_reader_t() = default;
    // Up to `size` bytes into `buffer`; 0 at the end of the file. Throws
    // filesystem_error "read" with the path.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Where the file's content may be replaced once it is scanned; null when
    // the scan may not write it back.
    virtual std::unique_ptr<oc_file_place_t> place() const { return nullptr; }
};

class oc_file_source_t {
public:
    virtual ~oc_file_source_t() = default;
    // Calls back for each regular file under `paths`, in walk order, and for
    // each directory that could not be walked; a failure of one path or entry
    // is logged and the walk goes on. The callbacks may throw something that
    // is no std::exception to end the walk.
    virtual void for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks) = 0;
    // The file opened for reading. Throws a std::exception, which the walk
    // reports with the file's path.
    virtual std::unique_ptr<oc_file_reader_t> open(const oc_walked_file_t& file) = 0;
};
