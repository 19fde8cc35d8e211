#pragma once
// What every option value converter (cf_to_lex / cf_from_lex) shares: a value is
// read from the last of its option texts, and a text of the wrong form fails
// with EC_INVALID_OPTION_VALUE and an empty context, never with a log line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using cf_lex_texts_t = std::vector<std::string>;

// Throws the boost::system::system_error of EC_INVALID_OPTION_VALUE ("Invalid
// option value").
[[noreturn]] void cf_throw_invalid_option_value();

// The text a record is read from: the last of texts. Throws
// EC_INVALID_OPTION_VALUE when there is none, and when it holds CR, LF or NUL,
// so that no value kept as text can carry a line break into the INI file.
const std::string& cf_lex_value_text(const cf_lex_texts_t& texts);

// A run of decimal digits as a number; boost::bad_lexical_cast when it does
// not fit the type (leading zeros are allowed).
std::uint64_t cf_lex_to_u64(std::string_view digits);
std::uint16_t cf_lex_to_port(std::string_view digits);
