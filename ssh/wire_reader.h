#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>

#include "ssh/bignum.h"

// Readers of the SSH data types (RFC 4251 section 5). Each takes its bytes
// from the front of the view and shrinks it; with too few bytes left it throws
// exception_t "Protocol error" described "Unexpected end of packet" (a length
// prefix is consumed before it is checked). A name-list is read as a string.
namespace ox::ssh {

std::uint8_t read_byte(boost::asio::const_buffer& in);
// True for every byte but 0.
bool read_boolean(boost::asio::const_buffer& in);
std::uint32_t read_uint32(boost::asio::const_buffer& in);
std::string read_string(boost::asio::const_buffer& in);
// The string's bytes where they lie in the packet, without a copy.
boost::asio::const_buffer read_string_buffer(boost::asio::const_buffer& in);
// The bytes as an unsigned big-endian magnitude; a set top bit is not a sign.
util::bignum_t read_mpint(boost::asio::const_buffer& in);
void skip(boost::asio::const_buffer& in, std::size_t n);
// The first byte, left in the view: the message number of a payload.
std::uint8_t peek_byte(const boost::asio::const_buffer& in);

bool is_empty(const boost::asio::const_buffer& in);
std::string remaining_string(const boost::asio::const_buffer& in);

} // namespace ox::ssh
