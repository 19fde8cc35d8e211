#pragma once
// Object names as reports print them: a name is not the tool's own text, so
// that a file named with a line break or a terminal control sequence must not
// forge report lines or drive the terminal.

#include <string>
#include <string_view>

// `name` with every control character (C0, DEL and, in UTF-8, C1) and the
// backslash escaped as `ls -b` does: \a \b \t \n \v \f \r and \\ for their
// characters, a backslash and three octal digits for every other byte of a
// control character. Everything else is copied.
std::string oc_escape_name(std::string_view name);
