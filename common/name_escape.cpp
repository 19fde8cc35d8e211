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

// U+0080 to U+009F, encoded as C2 80 to C2 9F.
bool is_c1_control(std::string_view name, std::size_t at)
{
    return static_cast<unsigned char>(name[at]) == 0xC2 && at + 1 < name.size() &&
           static_cast<unsigned char>(name[at + 1]) >= 0x80 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
}

// The escaped form of the character at `at` (a UTF-8 sequence is taken
// whole); `at` moves past it.
std::string escape_one(std::string_view name, std::size_t& at)
{
    std::string out;
    const auto c = static_cast<unsigned char>(name[at]);
    if (const char letter = c_escape_letter(c)) {
        out += '\\';
        out += letter;
    } else if (c < 0x20 || c == 0x7F) {
        append_octal(out, c);
    } else if (is_c1_control(name, at)) {
        append_octal(out, c);
        append_octal(out, static_cast<unsigned char>(name[++at]));
    } else {
        out += name[at];
        while (c >= 0xC0 && at + 1 < name.size() && is_continuation(static_cast<unsigned char>(name[at + 1])))
            out += name[++at];
    }
    ++at;
    return out;
}

} // namespace

std::string cf_escape_name(std::string_view name, std::size_t limit)
{
    std::string out;
    out.reserve(std::min(name.size(), limit));
    for (std::size_t at = 0; at < name.size();) {
        const std::string piece = escape_one(name, at);
        if (piece.size() > limit - out.size())
            break;
        out += piece;
    }
    return out;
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
