#pragma once
// INI text of the scalar option values: switches, time intervals (milliseconds,
// hint TIME) and sizes (bytes, hint SIZE). Readers take the one text the field
// dispatcher picked; they throw EC_INVALID_OPTION_VALUE for a text of the wrong
// form and boost::bad_lexical_cast for a number part beyond 64 bits.

#include <cstdint>
#include <string>
#include <string_view>

// "On"/"Off" for a field with the ONOFF hint, else "Yes"/"No".
std::string cf_bool_to_lex(bool value, bool onoff);
// On, yes, true / off, no, false in any ASCII case, nothing around them.
bool cf_bool_from_lex(std::string_view text);

// The interval in the largest of the units w, d, h, m that divides it exactly,
// else in seconds with up to three decimals ("0", "1h", "59.999s").
std::string cf_time_to_lex(std::uint64_t milliseconds);
// Parts of weeks, days, hours, minutes and seconds in this order, each at most
// once ("1h 30m", "2W", "1.5"); a total beyond 64 bits is refused.
std::uint64_t cf_time_from_lex(std::string_view text);

// The size in the largest of MB, KB that divides it exactly, else in B ("2KB").
std::string cf_size_to_lex(std::uint64_t bytes);
// Parts of megabytes, kilobytes and bytes in this order ("10mb", "1M512"); a
// total beyond 64 bits is refused.
std::uint64_t cf_size_from_lex(std::string_view text);
