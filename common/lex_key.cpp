/*
 * Compares option names with '_' ignored and ASCII case folded, and derives canonical names,
 * camel-case names and dotted-path steps. compare_folded does the ordering for cf_lex_key_eq and
 * cf_lex_key_less. It first skips the raw common prefix found by plain_common_prefix, then walks
 * both names one folded byte at a time.
 */
#include "common/lex_key.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/ascii.h"

namespace {

// The length of the longest common prefix of a and b that holds no '_': such
// bytes fold alike. Names in one journal or tree share long prefixes, so this
// run is compared eight bytes at a time.
std::size_t plain_common_prefix(std::string_view a, std::string_view b)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    constexpr std::uint64_t underscores = ones * '_';
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t same = 0;
    for (; same + 8 <= shorter; same += 8) {
        std::uint64_t x, y;
        // memcpy avoids unaligned loads. Byte order does not matter, since only equality and the
        // presence of a zero byte are tested.
        std::memcpy(&x, a.data() + same, 8);
        std::memcpy(&y, b.data() + same, 8);
        const std::uint64_t no_underscore = x ^ underscores; // a zero byte where x holds '_'
        // (v - ones) & ~v & high_bits is nonzero exactly when some byte of v is zero, that is,
        // when x holds '_'. The block is then left to the byte loop, which stops at the '_'.
        if (x != y || ((no_underscore - ones) & ~no_underscore & high_bits) != 0)
            break;
    }
    while (same < shorter && a[same] == b[same] && a[same] != '_')
        ++same;
    return same;
}

// Negative, zero or positive as a orders before, with or after b.
int compare_folded(std::string_view a, std::string_view b)
{
    // The raw prefix can be skipped because equal bytes other than '_' fold equal.
    std::size_t i = plain_common_prefix(a, b);
    std::size_t j = i;
    for (;; ++i, ++j) {
        while (i < a.size() && a[i] == '_')
            ++i;
        while (j < b.size() && b[j] == '_')
            ++j;
        if (i == a.size() || j == b.size())
            return static_cast<int>(j == b.size()) - static_cast<int>(i == a.size());
        const auto x = static_cast<unsigned char>(cf_ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(cf_ascii_lower(b[j]));
        if (x != y)
            return x < y ? -1 : 1;
    }
}

} // namespace

bool cf_lex_key_eq(std::string_view a, std::string_view b)
{
    return compare_folded(a, b) == 0;
}

bool cf_lex_key_less(std::string_view a, std::string_view b)
{
    return compare_folded(a, b) < 0;
}

std::string cf_lex_key_normalize(std::string_view key)
{
    std::string result;
    result.reserve(key.size());
    for (char c : key) {
        if (c != '_')
            result += cf_ascii_lower(c);
    }
    return result;
}

std::string cf_lex_camel_case(std::string_view field_name)
{
    std::string result;
    result.reserve(field_name.size());
    bool raise_next = true;
    for (char c : field_name) {
        if (raise_next) {
            // Characters not after a '_' are kept as they are: "ab_CD" gives "AbCD".
            result += cf_ascii_upper(c);
            raise_next = false;
        } else if (c == '_') {
            raise_next = true;
        } else {
            result += c;
        }
    }
    return result;
}

bool cf_lex_is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), cf_ascii_is_word);
}

cf_lex_path_step_t cf_lex_path_step(std::string_view path)
{
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos)
        return {path, std::nullopt};
    // Worked: "a..b" gives "a" and "b". For "a.", next is npos, which is clamped to the size, so
    // rest is the empty text.
    const std::size_t next = path.find_first_not_of('.', dot);
    return {path.substr(0, dot), path.substr(std::min(next, path.size()))};
}

std::vector<std::string> cf_lex_split_path(std::string_view path)
{
    std::vector<std::string> names;
    for (std::optional<std::string_view> rest = path; rest;) {
        const cf_lex_path_step_t step = cf_lex_path_step(*rest);
        names.emplace_back(step.name);
        rest = step.rest;
    }
    return names;
}
