#pragma once
// The files root's tool takes from a user's world: with `sudo -E` or `su`,
// HOME, TMPDIR or a variable naming an executable or socket may lead into a
// user's directory, where the user could lead root's tool to any file through
// a link, or put a file of their own.

#include <string>

// The first element of `path` (a directory on the way, a symbolic link
// followed there, or the file itself) that belongs to a user other than root
// and the process's own (cf_trusted_owner), "" when there is none; the
// elements are checked from "/" as an open resolves them. An element that does
// not exist or cannot be read ends the check: an open then fails on its own.
// Throws boost::system::system_error ELOOP with the quoted path when more
// links are followed than the kernel would.
std::string oc_foreign_element(const std::string& path);

// When the tool runs as root: throws boost::system::system_error EPERM
// "<element> on the way to <path> belongs to another user" (or "<path>
// belongs to another user") when oc_foreign_element finds an element; the
// text starts with "<source>: " when `source` (the variable that named the
// path) is given. For any other user it does nothing.
void oc_check_path_owners(const std::string& path, const std::string& source = {});
