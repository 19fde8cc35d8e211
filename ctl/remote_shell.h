#pragma once
// The texts of remote command lines: how a path goes into a shell command and
// how a listing's escaped names come back.

#include <string>

// The path between POSIX single quotes, every "'" written as "'\''": the
// shell takes it as one word and expands nothing in it.
std::string oc_shell_quote(const std::string& path);

// A command line that runs `body` in the C locale (messages and the order of
// "ls" do not depend on the remote user's settings) with the shell variable
// "p" set to `path`. The body names the path only as "$p", so that the
// quoted path, up to four times as long as the path, is in the line once.
std::string oc_path_command(const std::string& path, const std::string& body);

// A name as "ls -b" escapes it in the C locale, back to its bytes: "\ooo"
// octal, the C escapes "\n", "\t" and their like, and "\" before any other
// character for that character.
std::string oc_ls_unescape(const std::string& name);
