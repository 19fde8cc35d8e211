/*
 * Escapes names byte by byte, writing a C letter for the common controls and three octal digits
 * for every other control byte.
 */
#include "ctl/name_escape.h"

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

// Writes three octal digits, high first: 0x1B gives \033.
void append_octal(std::string& out, unsigned char c)
{
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

// U+0080 to U+009F, encoded as C2 80 to C2 9F.
bool is_c1_control(std::string_view name, std::size_t at)
{
    // A lone 0xC2 at the end, or one followed by a byte outside 80 to 9F, is not C1 and is copied.
    return static_cast<unsigned char>(name[at]) == 0xC2 && at + 1 < name.size() &&
           static_cast<unsigned char>(name[at + 1]) >= 0x80 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
}

} // namespace

std::string oc_escape_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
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
        }
    }
    return out;
}
