/*
 * Hexadecimal encoding of a byte string.
 */
#include "common/hex_encode.h"

std::string hex_encode(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Iterating as `unsigned char` keeps `byte >> 4` within 0–15 for bytes of 0x80 and up. For
    // example, 0xA7 gives 'A' then '7'.
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
