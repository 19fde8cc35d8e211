#pragma once
// One piece of one file, as the chunk queue hands it to a scan.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "ctl/file_place.h"

struct oc_ncheck_chunk_t {
    // The file's path as the walk gave it.
    std::string path;
    std::string data;
    // The chunk was read full: more chunks of the file may follow. False on
    // the file's last chunk.
    bool more = false;
    // Where the file was found, to write it back; null when it may not be.
    std::shared_ptr<const oc_file_place_t> place;
    // Set on the last chunk of a file whose reading failed (data is then empty
    // and the chunks before it were only part of the file), and on the one
    // chunk of a directory that could not be walked.
    std::exception_ptr failure;

    std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
};
