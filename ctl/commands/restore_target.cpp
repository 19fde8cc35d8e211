/*
 * Builds a restore destination inside the chosen directory from only the last component of the
 * recorded path, rejecting names that resolve to the directory itself or its parent.
 */
#include "ctl/commands/restore_target.h"

#include <filesystem>
#include <stdexcept>

#include "ctl/paths.h"

std::string oc_restore_target(const std::string& directory, const std::string& restore_path)
{
    // A file name never holds "/".
    const std::string name = std::filesystem::path(restore_path).filename().string();
    if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("Invalid file name to restore: " + oc_quoted(name));
    return (std::filesystem::path(directory) / name).string();
}
