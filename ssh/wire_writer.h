#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ssh/bignum.h"

// Writers of the SSH data types (RFC 4251 section 5): each appends to the
// payload being built. A name-list is written as a string.
namespace ox::ssh {

using payload_t = std::vector<unsigned char>;

void write_byte(payload_t& out, std::uint8_t value);
// A boolean goes out as the byte 0 or 1.
void write_boolean(payload_t& out, bool value);
void write_uint32(payload_t& out, std::uint32_t value);
void write_string(payload_t& out, const std::string& bytes);
void write_string(payload_t& out, const void* bytes, std::size_t length);
void write_bytes(payload_t& out, const std::string& bytes);
void write_bytes(payload_t& out, const void* bytes, std::size_t length);
// Zero is four zero bytes; a magnitude with its top bit set gets a leading zero byte.
void write_mpint(payload_t& out, const util::bignum_t& number);

// The finished payload in the form the layers hand on.
std::string to_string(const payload_t& payload);

} // namespace ox::ssh
