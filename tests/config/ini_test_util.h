#pragma once
// Helpers of the INI tests: the shape of a parsed document in a form that reads
// well in a table.

#include <string>
#include <vector>

#include "vadodor/config/ini_file.h"

// One letter per slice: H a header, O an option, C a comment run.
std::string ini_kinds(const cf_ini_file_t& file);

// The values of every option slice, in order.
std::vector<std::vector<std::string>> ini_option_values(const cf_ini_file_t& file);

// The document of a text given as a std::string (NUL bytes included).
cf_ini_file_t ini_parse(const std::string& text);
