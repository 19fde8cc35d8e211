#include "common/name_escape.h"

#include <algorithm>

namespace {

// The letter of a C escape for `c`; 0 when it has none.
char c_escape_letter(unsigned char c)
{
    switch (c) {
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        case '\\': return '\\';
        default: return 0;
    }
}

void append_octal(std::string& out, unsigned char c)
{
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when the byte there
// does not start one (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF or a sequence cut short).
std::size_t utf8_sequence_length(std::string_view name, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(name[at]);
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else
        return 0;
    if (name.size() - at < length)
        return 0;
    const auto second = static_cast<unsigned char>(name[at + 1]);
    if (second < second_low || second > second_high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(static_cast<unsigned char>(name[at + i])))
            return 0;
    return length;
}

// U+0080 to U+009F, encoded as C2 80 to C2 9F.
bool is_c1_control(std::string_view name, std::size_t at)
{
    return static_cast<unsigned char>(name[at]) == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
}

// The characters that a form of escaping keeps as they are.
struct kept_t {
    bool backslash = false;
    bool tab = false;
};

// The escaped form of the character at `at` (a UTF-8 sequence is taken
// whole, a byte that is not part of one is escaped on its own); `at` moves
// past it.
std::string escape_one(std::string_view name, std::size_t& at, kept_t kept)
{
    std::string out;
    const auto c = static_cast<unsigned char>(name[at]);
    const std::size_t length = utf8_sequence_length(name, at);
    if ((c == '\\' && kept.backslash) || (c == '\t' && kept.tab)) {
        out += static_cast<char>(c);
    } else if (const char letter = c_escape_letter(c)) {
        out += '\\';
        out += letter;
    } else if (c < 0x20 || c == 0x7F || length == 0) {
        append_octal(out, c);
    } else if (length == 2 && is_c1_control(name, at)) {
        append_octal(out, c);
        append_octal(out, static_cast<unsigned char>(name[++at]));
    } else {
        out.append(name.substr(at, length));
        at += length - 1;
    }
    ++at;
    return out;
}

std::string escape(std::string_view name, std::size_t limit, kept_t kept)
{
    std::string out;
    out.reserve(std::min(name.size(), limit));
    for (std::size_t at = 0; at < name.size();) {
        const std::string piece = escape_one(name, at, kept);
        if (piece.size() > limit - out.size())
            break;
        out += piece;
    }
    return out;
}

} // namespace

std::string cf_escape_name(std::string_view name, std::size_t limit)
{
    return escape(name, limit, {});
}

std::string cf_escape_controls(std::string_view text)
{
    return escape(text, std::string::npos, {.backslash = true});
}

std::string cf_escape_value(std::string_view value)
{
    return escape(value, std::string::npos, {.backslash = true, .tab = true});
}

std::string cf_escape_lines(std::string_view text)
{
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += cf_escape_name(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return out;
        out += '\n';
        start = end + 1;
    }
}

bool cf_is_printable(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_sequence_length(text, at);
        if (c < 0x20 || c == 0x7F || length == 0 || (length == 2 && is_c1_control(text, at)))
            return false;
        at += length;
    }
    return true;
}

std::string cf_peer_text(std::string_view text)
{
    constexpr std::size_t most = 256;
    constexpr std::string_view cut = "...";
    if (text.size() <= most) {
        std::string whole = cf_escape_name(text);
        if (whole.size() <= most)
            return whole;
    }
    return cf_escape_name(text.substr(0, most), most - cut.size()) + std::string(cut);
}
