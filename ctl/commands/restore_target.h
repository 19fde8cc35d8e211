#pragma once
// Where a quarantined file goes when the user names a target directory: the
// file name comes from the service, so it must not lead out of the directory.

#include <string>

// `directory` joined with the file name of `restore_path`, the path that the
// service recorded for the entry. Throws std::runtime_error "Invalid file name
// to restore: " and the quoted name when that name is empty (a path ending in
// "/"), "." or "..": the file would land on the directory or its parent.
std::string oc_restore_target(const std::string& directory, const std::string& restore_path);
