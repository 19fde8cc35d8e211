/*
 * A small SSH server for tests that runs a script on its own thread against the server end of a
 * loopback socket, using blocking reads and writes of identification lines and of packets without
 * encryption or MAC. The constructor starts the thread at once. Whatever the script throws is kept
 * in failure_, and finish() joins the thread and returns it. The destructor first shuts the socket
 * down, so a script blocked in a read or write fails and ends, and then joins. greet() sends the
 * server's line, checks the client's line and returns the client's first packet.
 */
#include "scripted_peer.h"

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <exception>
#include <stdexcept>

#include "ssh/wire_writer.h"

namespace ox::ssh::test {

scripted_peer_t::scripted_peer_t(boost::asio::ip::tcp::socket server, script_t script)
    : socket_(std::move(server)), thread_([this, script = std::move(script)] {
          try {
              script(*this);
          } catch (const std::exception& e) {
              failure_ = e.what();
              // A clean run is reported as "", so an exception with empty text is given a
              // non-empty one rather than passing for success.
              if (failure_.empty())
                  failure_ = "failed";
          }
      })
{
}

scripted_peer_t::~scripted_peer_t()
{
    if (thread_.joinable()) {
        boost::system::error_code ignored;
        // A script may be blocked reading from the client; shutting both directions makes that
        // call fail, so the join below cannot hang. The error is ignored because the socket may
        // already be closed.
        socket_.shutdown(boost::asio::socket_base::shutdown_both, ignored);
        thread_.join();
    }
}

std::string scripted_peer_t::finish()
{
    if (thread_.joinable())
        thread_.join();
    return failure_;
}

void scripted_peer_t::send_raw(const std::string& bytes)
{
    boost::asio::write(socket_, boost::asio::buffer(bytes));
}

std::string scripted_peer_t::read_line()
{
    std::string line;
    char c = 0;
    // One byte at a time, so that nothing after the LF is consumed and the following read_packet()
    // starts exactly at the packet header.
    while (c != '\n') {
        boost::asio::read(socket_, boost::asio::buffer(&c, 1));
        line += c;
    }
    return line;
}

void scripted_peer_t::send_packet(const std::string& payload)
{
    // Padding brings the 5 header bytes plus the payload to a multiple of 8, with at least 4
    // bytes. Example: an empty payload gives 8 - 5 = 3, below 4, so 11 and a 16-byte packet. A
    // 3-byte payload gives 8 - 0 = 8.
    std::size_t padding = 8 - (payload.size() + 5) % 8;
    if (padding < 4)
        padding += 8;
    payload_t packet;
    write_uint32(packet, static_cast<std::uint32_t>(payload.size() + padding + 1));
    write_byte(packet, static_cast<std::uint8_t>(padding));
    write_bytes(packet, payload);
    write_bytes(packet, std::string(padding, '\0'));
    send_raw(to_string(packet));
}

std::string scripted_peer_t::read_packet()
{
    unsigned char header[5];
    boost::asio::read(socket_, boost::asio::buffer(header));
    const std::uint32_t length = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16
                                 | std::uint32_t{header[2]} << 8 | header[3];
    // The length must cover the padding plus its own length byte, and is capped before the buffer
    // for the rest is allocated.
    if (length < 1u + header[4] || length > 35000)
        throw std::runtime_error("bad packet length from the client");
    std::string rest(length - 1, '\0');
    boost::asio::read(socket_, boost::asio::buffer(rest));
    // The padding bytes are dropped, so the result starts with the message type.
    return rest.substr(0, rest.size() - header[4]);
}

std::string scripted_peer_t::greet(const std::string& identification)
{
    send_raw(identification + "\r\n");
    const std::string line = read_line();
    // Only this exact client identification, CR LF included, is accepted.
    if (line != "SSH-2.0-TSSH_11.0\r\n")
        throw std::runtime_error("unexpected client identification: " + line);
    return read_packet();
}

std::string scripted_peer_t::kexinit(const std::vector<std::string>& lists, bool first_kex_packet_follows)
{
    payload_t payload;
    // 20 is SSH_MSG_KEXINIT; the 16-byte cookie is fixed, and the reserved uint32 written last is
    // 0.
    write_byte(payload, 20);
    write_bytes(payload, std::string(16, '\x07'));
    for (const std::string& list : lists)
        write_string(payload, list);
    write_boolean(payload, first_kex_packet_follows);
    write_uint32(payload, 0);
    return to_string(payload);
}

std::vector<std::string> scripted_peer_t::usual_lists()
{
    // The ten lists in KEXINIT order: key exchange, host key, cipher and MAC for each direction,
    // compression for each direction, and two empty language lists.
    return {"diffie-hellman-group14-sha1", "ssh-rsa", "aes128-ctr", "aes128-ctr", "hmac-sha1", "hmac-sha1", "none",
            "none", "", ""};
}

} // namespace ox::ssh::test
