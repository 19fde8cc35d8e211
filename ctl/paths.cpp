/*
 * Quotes paths for messages and makes relative paths absolute against the current directory.
 */
#include "ctl/paths.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "common/name_escape.h"

namespace fs = boost::filesystem;

std::string oc_quoted(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : cf_escape_name(path)) {
        // Marks quotes and ampersands: a"b becomes "a&"b", and a&b becomes "a&&b".
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + '"';
}

std::string oc_current_path()
{
    fs::path current = fs::current_path();
    // A current path without a root directory cannot anchor a relative path, so it is refused as a
    // failure.
    if (!current.has_root_directory())
        throw std::runtime_error("Cannot get current directory");
    return current.string();
}

std::string oc_absolute_path(const std::string& path)
{
    if (fs::path(path).has_root_directory())
        return path;
    return (fs::path(oc_current_path()) / path).string();
}
