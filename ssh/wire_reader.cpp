/*
 * Decodes SSH wire types from a byte view. Every reader goes through take, which checks the
 * remaining size, advances the view and returns a pointer to the bytes it passed over. Strings and
 * mpints therefore read their length first and then their body.
 */
#include "ssh/wire_reader.h"

#include "ssh/exception.h"

namespace ox::ssh {
namespace {

const unsigned char* take(boost::asio::const_buffer& in, std::size_t n)
{
    // The view is left unchanged when this throws.
    if (in.size() < n)
        throw protocol_error("Unexpected end of packet", "");
    const auto* bytes = static_cast<const unsigned char*>(in.data());
    in += n;
    return bytes;
}

} // namespace

std::uint8_t read_byte(boost::asio::const_buffer& in)
{
    return *take(in, 1);
}

bool read_boolean(boost::asio::const_buffer& in)
{
    return read_byte(in) != 0;
}

std::uint32_t read_uint32(boost::asio::const_buffer& in)
{
    const unsigned char* b = take(in, 4);
    // Big-endian: the bytes 00 00 01 02 give 258.
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

boost::asio::const_buffer read_string_buffer(boost::asio::const_buffer& in)
{
    const std::uint32_t length = read_uint32(in);
    // The length is consumed before take checks it, so a length larger than what remains throws
    // with the view already four bytes shorter.
    return {take(in, length), length};
}

std::string read_string(boost::asio::const_buffer& in)
{
    const boost::asio::const_buffer bytes = read_string_buffer(in);
    return {static_cast<const char*>(bytes.data()), bytes.size()};
}

util::bignum_t read_mpint(boost::asio::const_buffer& in)
{
    const boost::asio::const_buffer bytes = read_string_buffer(in);
    util::bignum_t number;
    // An empty string gives the number zero.
    number.from_bytes(static_cast<const unsigned char*>(bytes.data()), bytes.size());
    return number;
}

void skip(boost::asio::const_buffer& in, std::size_t n)
{
    take(in, n);
}

std::uint8_t peek_byte(const boost::asio::const_buffer& in)
{
    // Reading from a copy leaves the caller's view where it was; an empty view still throws.
    boost::asio::const_buffer copy = in;
    return read_byte(copy);
}

bool is_empty(const boost::asio::const_buffer& in)
{
    return in.size() == 0;
}

std::string remaining_string(const boost::asio::const_buffer& in)
{
    // Copies what is left without consuming it.
    return {static_cast<const char*>(in.data()), in.size()};
}

} // namespace ox::ssh
