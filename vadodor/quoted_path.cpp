/*
 * Formats paths for log and error text through boost::filesystem::path's stream output, which adds
 * the quotes and escapes; cf_file_failure_text keeps a path from being named twice.
 */
#include "vadodor/quoted_path.h"

#include <sstream>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include "common/error.h"

std::string cf_quoted_path(const std::string& path)
{
    std::ostringstream text;
    text << boost::filesystem::path(path);
    return text.str();
}

std::string cf_file_failure_text(const std::exception& error, const std::string& path)
{
    const auto* file_error = dynamic_cast<const boost::filesystem::filesystem_error*>(&error);
    // A filesystem_error with a non-empty path1 already names the path in its text; a
    // filesystem_error without a path, like any other exception, gets the path appended.
    if (file_error && !file_error->path1().empty())
        return cf_what(error);
    return std::string(cf_what(error)) + ": " + cf_quoted_path(path);
}
