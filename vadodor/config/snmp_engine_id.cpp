/*
 * Creates and checks SNMPv3 engine identifiers written as hexadecimal text. decode turns the text
 * into bytes. cf_snmp_engine_id_valid then checks the enterprise number in the first four bytes
 * and the length allowed by the format byte. cf_snmp_engine_id_default builds an identifier that
 * passes those checks.
 */
#include "vadodor/config/snmp_engine_id.h"

#include <optional>
#include <vector>

namespace {

// When set in the first four bytes, this bit marks the layout with a format byte; when clear, it
// marks the fixed 12-byte layout.
constexpr std::uint32_t top_bit = 0x80000000u;

std::optional<int> hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

// The bytes of the text, or none for an odd length or a character that is no
// hex digit.
std::optional<std::vector<std::uint8_t>> decode(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hex_digit(text[i]);
        const auto low = hex_digit(text[i + 1]);
        if (!high || !low)
            return std::nullopt;
        // For example, "4f" gives 4 * 16 + 15 = 79.
        bytes.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
    }
    return bytes;
}

// Whether what follows the format byte has the length that the format takes.
bool fits_format(std::uint8_t format, std::size_t length)
{
    switch (format) {
    case 1: return length == 4;  // IPv4 address
    case 2: return length == 16; // IPv6 address
    case 3: return length == 6;  // MAC address
    case 4:                      // text
    // RFC 3411 caps an identifier at 32 bytes, so after four enterprise bytes and one format byte
    // at most 27 remain; formats from 128 up are enterprise-specific.
    case 5: return length <= 27; // octets
    default: return length <= 27 && format >= 128;
    }
}

} // namespace

std::string cf_snmp_engine_id_default()
{
    static const char digits[] = "0123456789ABCDEF";
    const std::uint32_t enterprise = cf_snmp_enterprise | top_bit;
    // Four big-endian enterprise bytes, format 4 and five letters make ten bytes, or 20 digits;
    // validation then sees 5 bytes after the format byte, within the limit of 27.
    std::vector<std::uint8_t> bytes{
        static_cast<std::uint8_t>(enterprise >> 24), static_cast<std::uint8_t>(enterprise >> 16),
        static_cast<std::uint8_t>(enterprise >> 8), static_cast<std::uint8_t>(enterprise), 4};
    for (const char c : std::string("ORVEX"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

bool cf_snmp_engine_id_valid(const std::string& text)
{
    const auto bytes = decode(text);
    // A text of four bytes or fewer, including an empty one, has no format byte and is refused.
    if (!bytes || bytes->size() <= 4)
        return false;
    const std::uint32_t number = std::uint32_t{(*bytes)[0]} << 24 | std::uint32_t{(*bytes)[1]} << 16 |
                                 std::uint32_t{(*bytes)[2]} << 8 | std::uint32_t{(*bytes)[3]};
    if ((number & ~top_bit) != cf_snmp_enterprise)
        return false;
    if ((number & top_bit) == 0)
        return bytes->size() == 12;
    return fits_format((*bytes)[4], bytes->size() - 5);
}
