#pragma once
// The texts of remote command lines: how a path goes into a shell command and
// how a listing's escaped names come back.

#include <string>

// The path between POSIX single quotes, every "'" written as "'\''": the
// shell takes it as one word and expands nothing in it.
std::string oc_shell_quote(const std::string& path);

// True when the path holds a byte below 0x20 or 0x7F: such a name is never
// put into a command line, and its line-oriented listing would be ambiguous.
bool oc_has_control_character(const std::string& path);

// A name as "ls -b" escapes it in the C locale, back to its bytes: "\ooo"
// octal, the C escapes "\n", "\t" and their like, and "\" before any other
// character for that character.
std::string oc_ls_unescape(const std::string& name);
