/*
 * Appends SSH wire types to a byte vector. Fixed-size values go out big-endian byte by byte,
 * strings as a four-byte length followed by the raw bytes, and mpints through the bignum's own
 * encoder.
 */
#include "ssh/wire_writer.h"

namespace ox::ssh {

void write_byte(payload_t& out, std::uint8_t value)
{
    out.push_back(value);
}

void write_boolean(payload_t& out, bool value)
{
    out.push_back(value ? 1 : 0);
}

void write_uint32(payload_t& out, std::uint32_t value)
{
    // Most significant byte first: 258 becomes 00 00 01 02.
    const unsigned char bytes[] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                   static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void write_bytes(payload_t& out, const void* bytes, std::size_t length)
{
    const auto* begin = static_cast<const unsigned char*>(bytes);
    out.insert(out.end(), begin, begin + length);
}

void write_bytes(payload_t& out, const std::string& bytes)
{
    write_bytes(out, bytes.data(), bytes.size());
}

void write_string(payload_t& out, const void* bytes, std::size_t length)
{
    // The length header is 32 bits wide, as in the SSH string type.
    write_uint32(out, static_cast<std::uint32_t>(length));
    write_bytes(out, bytes, length);
}

void write_string(payload_t& out, const std::string& bytes)
{
    write_string(out, bytes.data(), bytes.size());
}

void write_mpint(payload_t& out, const util::bignum_t& number)
{
    // The bignum writes both its length prefix and its magnitude.
    number.append_mpint(out);
}

std::string to_string(const payload_t& payload)
{
    // Copies the bytes into a new string.
    return {payload.begin(), payload.end()};
}

} // namespace ox::ssh
