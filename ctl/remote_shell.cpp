/*
 * Builds shell command lines around a path and decodes names from "ls -b" output, both as plain
 * string passes that run nothing.
 */
#include "ctl/remote_shell.h"

std::string oc_shell_quote(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path) {
        // Example: a'b becomes 'a'\''b', closing the quote, adding an escaped quote and reopening.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string oc_path_command(const std::string& path, const std::string& body)
{
    return "LC_ALL=C; export LC_ALL; p=" + oc_shell_quote(path) + "; " + body;
}

namespace {

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

char c_escape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'e': return '\x1B';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
    }
}

} // namespace

std::string oc_ls_unescape(const std::string& name)
{
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as itself.
        if (name[i] != '\\' || i + 1 == name.size()) {
            bytes += name[i];
            continue;
        }
        ++i;
        if (!is_octal(name[i])) {
            bytes += c_escape(name[i]);
            continue;
        }
        unsigned value = 0;
        // At most three octal digits are read, so "\1017" gives the byte 65 followed by the
        // character 7.
        for (std::size_t digits = 0; digits < 3 && i < name.size() && is_octal(name[i]); ++digits, ++i)
            value = value * 8 + static_cast<unsigned>(name[i] - '0');
        // The inner loop leaves i past the last digit; stepping back lets the outer ++i land on
        // the next character.
        --i;
        bytes += static_cast<char>(value);
    }
    return bytes;
}
