#include "common/lex_scalar.h"

#include <algorithm>
#include <array>

#include "common/ascii.h"
#include "common/lex_convert.h"
#include "common/lex_cursor.h"

namespace {

struct unit_t {
    char letter;
    std::uint64_t factor;
};

constexpr std::uint64_t second_ms = 1000;
constexpr std::array<unit_t, 4> time_units {{
    {'w', 604800000},
    {'d', 86400000},
    {'h', 3600000},
    {'m', 60000},
}};
constexpr std::array<unit_t, 2> size_units {{
    {'m', 1048576},
    {'k', 1024},
}};

// count * factor + *total, refused when it does not fit 64 bits.
void add_scaled(std::uint64_t* total, std::uint64_t count, std::uint64_t factor)
{
    std::uint64_t scaled;
    if (__builtin_mul_overflow(count, factor, &scaled)
        || __builtin_add_overflow(*total, scaled, total))
        cf_throw_invalid_option_value();
}

// The index of the unit whose letter is next in text, not before first; consumed.
template <std::size_t N>
std::size_t eat_unit(cf_lex_cursor_t& text, const std::array<unit_t, N>& units, std::size_t first)
{
    for (std::size_t i = first; i < N; ++i) {
        if (text.eat_word(std::string_view(&units[i].letter, 1)))
            return i;
    }
    return N;
}

// Adds to *total the leading parts that carry one of units, in their order and
// each at most once, each a number, the unit letter, optionally the suffix, and
// blanks; stops before the number of a closing part without unit.
template <std::size_t N>
void read_unit_parts(cf_lex_cursor_t& text, const std::array<unit_t, N>& units,
    std::string_view optional_suffix, std::uint64_t* total)
{
    for (std::size_t next_unit = 0; next_unit < N;) {
        cf_lex_cursor_t probe = text;
        const std::string_view digits = probe.take_digits();
        if (digits.empty())
            return;
        const std::size_t unit = eat_unit(probe, units, next_unit);
        if (unit == N)
            return;
        probe.eat_word(optional_suffix);
        probe.skip_blanks();
        add_scaled(total, cf_lex_to_u64(digits), units[unit].factor);
        next_unit = unit + 1;
        text = probe;
    }
}

// A fraction of up to three digits as milliseconds ("5" is 500, "05" is 50).
std::uint64_t fraction_ms(std::string_view digits)
{
    std::uint64_t ms = 0;
    for (std::size_t i = 0; i < 3; ++i)
        ms = ms * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return ms;
}

// The milliseconds below a second as ".5", ".05", ".005"; empty for none.
std::string fraction_text(std::uint64_t ms)
{
    if (ms == 0)
        return {};
    std::string digits = std::to_string(1000 + ms).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    return "." + digits;
}

} // namespace

std::string cf_bool_to_lex(bool value, bool onoff)
{
    if (onoff)
        return value ? "On" : "Off";
    return value ? "Yes" : "No";
}

bool cf_bool_from_lex(std::string_view text)
{
    for (std::string_view word : {"on", "yes", "true"}) {
        if (cf_ascii_iequals(text, word))
            return true;
    }
    for (std::string_view word : {"off", "no", "false"}) {
        if (cf_ascii_iequals(text, word))
            return false;
    }
    cf_throw_invalid_option_value();
}

std::string cf_time_to_lex(std::uint64_t milliseconds)
{
    if (milliseconds == 0)
        return "0";
    if (milliseconds % time_units.back().factor != 0)
        return std::to_string(milliseconds / second_ms) + fraction_text(milliseconds % second_ms)
            + "s";
    // Units run from the largest, so the first that divides is the largest; minutes always do.
    const unit_t& unit = *std::find_if(time_units.begin(), time_units.end(),
        [milliseconds](const unit_t& u) { return milliseconds % u.factor == 0; });
    return std::to_string(milliseconds / unit.factor) + unit.letter;
}

std::uint64_t cf_time_from_lex(std::string_view text)
{
    cf_lex_cursor_t cursor(text);
    std::uint64_t total = 0;
    read_unit_parts(cursor, time_units, "", &total);
    if (cursor.done())
        return total;
    const std::string_view seconds = cursor.take_digits();
    if (seconds.empty())
        cf_throw_invalid_option_value();
    std::uint64_t fraction = 0;
    if (cursor.eat('.')) {
        const std::string_view digits = cursor.take_digits();
        if (digits.empty() || digits.size() > 3)
            cf_throw_invalid_option_value();
        fraction = fraction_ms(digits);
    }
    cursor.eat_word("s");
    cursor.skip_blanks();
    if (!cursor.done())
        cf_throw_invalid_option_value();
    add_scaled(&total, cf_lex_to_u64(seconds), second_ms);
    add_scaled(&total, fraction, 1);
    return total;
}

std::string cf_size_to_lex(std::uint64_t bytes)
{
    if (bytes == 0)
        return "0";
    if (bytes % size_units[0].factor == 0)
        return std::to_string(bytes / size_units[0].factor) + "MB";
    if (bytes % size_units[1].factor == 0)
        return std::to_string(bytes / size_units[1].factor) + "KB";
    return std::to_string(bytes) + "B";
}

std::uint64_t cf_size_from_lex(std::string_view text)
{
    cf_lex_cursor_t cursor(text);
    std::uint64_t total = 0;
    read_unit_parts(cursor, size_units, "b", &total);
    if (cursor.done())
        return total;
    const std::string_view bytes = cursor.take_digits();
    cursor.eat_word("b");
    if (bytes.empty() || !cursor.done())
        cf_throw_invalid_option_value();
    add_scaled(&total, cf_lex_to_u64(bytes), 1);
    return total;
}
