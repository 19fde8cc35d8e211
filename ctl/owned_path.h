#pragma once
// The files root's tool takes from a user's world: with `sudo -E` or `su`,
// HOME may name a user's directory, where the user could lead root's tool to
// any file through a link, or put a file of their own.

#include <string>

// When the tool runs as root: throws boost::system::system_error EPERM
// "<element> on the way to <path> belongs to another user" (or "<path>
// belongs to another user") when the file at `path`, a directory on the way
// to it or a symbolic link followed there belongs to a user other than root;
// the elements are checked from "/" as the open resolves them. An element
// that does not exist or cannot be read ends the check: the open then fails
// on its own. For any other user it does nothing.
void oc_check_path_owners(const std::string& path);
