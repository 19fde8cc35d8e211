#pragma once
// ASCII character classes and case folding for option names and option value
// grammars. They ignore the locale on purpose: INI texts fold only ASCII.

#include <algorithm>
#include <string_view>

constexpr char cf_ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char cf_ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool cf_ascii_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool cf_ascii_is_letter(char c)
{
    return cf_ascii_lower(c) >= 'a' && cf_ascii_lower(c) <= 'z';
}

// Letters, digits and '_'.
constexpr bool cf_ascii_is_word(char c)
{
    return cf_ascii_is_letter(c) || cf_ascii_is_digit(c) || c == '_';
}

// Space, tab, LF, VT, FF and CR.
constexpr bool cf_ascii_is_blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when a and b are equal ignoring ASCII case.
constexpr bool cf_ascii_iequals(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return cf_ascii_lower(x) == cf_ascii_lower(y); });
}
