#pragma once

#include <string>

// The path in double quotes as log lines and file-error texts show it, with
// '&' before every '"' and '&' inside (Boost.Filesystem's form).
std::string cf_quoted_path(const std::string& path);
