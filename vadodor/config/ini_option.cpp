/*
 * Holds one INI option and renders it. An option read from a file writes back its raw bytes
 * unchanged. An option created by an edit writes one `name = value` line per value, quoting any
 * value whose bare form would not read back the same.
 */
#include "vadodor/config/ini_option.h"

#include <stdexcept>
#include <utility>

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A bare value would lose its edge blanks, run into the next line or be read as
// a quoted list; a final backslash would swallow the next line as a continuation.
bool needs_quotes(const std::string& value)
{
    if (value.empty())
        return false;
    if (is_c_space(value.front()) || is_c_space(value.back()) || value.back() == '\\')
        return true;
    // The explicit length 5 keeps the NUL byte in the search set; a string built from the literal
    // alone would stop before it.
    return value.find_first_of(std::string("\n\r'\"\0", 5)) != std::string::npos;
}

void write_value(std::ostream& out, const std::string& value)
{
    if (!needs_quotes(value)) {
        out << value;
        return;
    }
    out << '"';
    for (const char c : value) {
        // A double quote is doubled, because the scanner reads two quotes in a row as one: the
        // value a"b is written as "a""b".
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

} // namespace

bool cf_ini_value_writable(const std::string& value)
{
    // The length 3 keeps NUL in the set; quoting cannot carry these bytes through a read.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

cf_ini_option_t::cf_ini_option_t(const char* first, const char* last, std::string name,
                                 std::vector<std::string> values)
    : text_(first, last)
    , name_(std::move(name))
    , values_(std::move(values))
{
}

cf_ini_option_t::cf_ini_option_t(std::string name, std::vector<std::string> values)
    : name_(std::move(name))
    , values_(std::move(values))
{
    // Values are checked here, at creation, so that write never has to meet a value it cannot
    // render.
    for (const auto& value : values_)
        if (!cf_ini_value_writable(value))
            throw std::invalid_argument("ini-file value with CR, LF or NUL");
}

std::ostream& cf_ini_option_t::write(std::ostream& out) const
{
    if (!text_.empty())
        return out << text_;
    // An option with no values is still written, as its name with an empty assignment.
    if (values_.empty())
        return out << name_ << " =\n";
    for (const auto& value : values_) {
        out << name_ << " = ";
        write_value(out, value);
        out << '\n';
    }
    return out;
}

void cf_ini_option_t::ensure_newline()
{
    cf_ini_end_line(text_);
}
