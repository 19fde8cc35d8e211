#pragma once

#include <exception>
#include <string>

// The path in double quotes as log lines and file-error texts show it, with
// '&' before every '"' and '&' inside (Boost.Filesystem's form).
std::string cf_quoted_path(const std::string& path);

// The text of a failure on the file at `path`, naming the file once: the text
// of a file-system error that carries a path ends with it quoted already; any
// other text gets ": " and the quoted path.
std::string cf_file_failure_text(const std::exception& error, const std::string& path);
