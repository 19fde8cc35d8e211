#pragma once
// The file operations of an update installation.

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>

// Renames `source` to `target`, replacing it. Across file systems the source
// is copied to a temporary file beside the target, which is synced and renamed
// over it, and the source is removed then: the target is never seen half
// written. Throws filesystem_error "rename" with both paths (cf_naming_move),
// or "remove" with the source.
void cf_move_file(const boost::filesystem::path& source, const boost::filesystem::path& target);

// Runs `move`, a move of `source` to `target`. A system error of a step
// that names no file (creating the temporary file beside `target`, setting
// its owner or mode, copying) is raised as the filesystem_error "rename"
// with both paths, as a failed rename is.
void cf_naming_move(const boost::filesystem::path& source, const boost::filesystem::path& target,
                    const std::function<void()>& move);

// The raw 32-byte SHA-256 digest of the file's content. Throws
// cf_proto_exception_t with the failure's code and the text "SHA256: ", the
// failure's text, ": " and the quoted path.
std::string cf_sha256_of_file(const boost::filesystem::path& path);

// Removes a file; true when it existed. Throws filesystem_error "remove".
bool cf_remove_file(const boost::filesystem::path& path);
