#pragma once
// A new content for a scanned file (cured or changed by a service), written to
// a temporary file beside it and put in its place only if the place still
// holds the file as it was scanned. Nothing is half-written: until commit the
// file stays as it was, and a replacement that is dropped removes its
// temporary file.

#include <memory>
#include <string>

#include "ctl/file_place.h"

class oc_replacement_file_t {
public:
    // Creates the temporary file, named as oc_claim_temporary_name says after
    // the place's name, in the place's directory, exclusively and without
    // following links, mode 0200. Throws filesystem_error "open".
    explicit oc_replacement_file_t(std::shared_ptr<const oc_file_place_t> place);
    // Removes the temporary file unless it was committed (or its name holds
    // another file by now).
    ~oc_replacement_file_t();
    oc_replacement_file_t(const oc_replacement_file_t&) = delete;
    oc_replacement_file_t& operator=(const oc_replacement_file_t&) = delete;

    // Appends `bytes`. Throws filesystem_error "write" with the temporary path.
    void write(const char* bytes, std::size_t size);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }

    // When the place still holds the file as it was scanned: gives the new
    // file that file's owner, group and permission bits and puts it in the
    // file's place (oc_file_place_t::replace); true. Otherwise leaves the
    // place as it is and returns false. Throws filesystem_error "chown" or
    // "chmod" with the temporary path, and what oc_file_place_t::replace
    // throws.
    bool commit();

    const std::string& temporary_path() const { return temporary_path_; }

private:
    std::shared_ptr<const oc_file_place_t> place_;
    std::string temporary_name_;
    std::string temporary_path_;
    int fd_ = -1;
    bool committed_ = false;
};
