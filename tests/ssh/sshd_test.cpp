// The packet layer against a real OpenSSH server: after the identification
// lines, the server's first packet is its KEXINIT, and the wire reader finds
// in it the name-lists the server was configured with.
#include <gtest/gtest.h>

#include <boost/algorithm/string/join.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <vector>

#include "loopback.h"
#include "ssh/buffered_io.h"
#include "ssh/socket_impl.h"
#include "ssh/transport_impl.h"
#include "ssh/wire_reader.h"
#include "sshd_peer.h"

namespace ox::ssh::transport {
namespace {

using test::run_until;

// Reads lines until the server's identification and keeps it.
struct identification_reader_t : io::buffered_io_t::delegate_t {
    io::buffered_io_t& io;
    std::string line;
    bool done = false;

    // The first line is asked for at construction. The io's delegate is set afterwards, and lines
    // arrive only while the loop runs.
    explicit identification_reader_t(io::buffered_io_t& io) : io(io) { io.receive_until(255, "\n"); }
    void on_receive(unsigned char*, std::size_t) override {}
    void on_receive_until(bool found, unsigned char* data, std::size_t n) override
    {
        // A failed ASSERT here only returns from this callback; done stays false.
        ASSERT_TRUE(found);
        line.assign(data, data + n);
        // Lines before the identification are skipped by asking for the next line each time, up to
        // 255 bytes ending in LF.
        if (line.rfind("SSH-", 0) == 0)
            done = true;
        else
            io.receive_until(255, "\n");
    }
    void on_error(const boost::system::error_code& error) override { FAIL() << error.message(); }
};

// Keeps only the last payload received, and any error; the test waits for the first payload.
struct kexinit_reader_t : transport_t::delegate_t {
    std::string payload;
    boost::system::error_code error;
    // Each payload replaces the previous one, so after several packets only the last is kept.
    void on_packet(const unsigned char* data, std::size_t n) override { payload.assign(data, data + n); }
    void on_error(const boost::system::error_code& e) override { error = e; }
    void on_send_limit_reached() override {}
};

TEST(SshAgainstOpenssh, ReadsTheServersKexinitAndItsNameLists)
{
    if (!test::sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    // These lines come before the basic configuration, so they replace its algorithm lists and
    // make the KEXINIT's lists known in advance.
    test::sshd_peer_t sshd("KexAlgorithms diffie-hellman-group1-sha1,diffie-hellman-group14-sha1\n"
                           "HostKeyAlgorithms ssh-rsa\n"
                           "Ciphers aes128-ctr,aes192-ctr,aes256-ctr,3des-cbc\n"
                           "MACs hmac-sha1,hmac-sha1-96\n"
                           "Compression no\n");
    boost::asio::io_context loop;
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(loop);
    socket->connect({boost::asio::ip::address_v4::loopback(), sshd.port()});
    auto io = io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(socket)), 65536);

    identification_reader_t identification(*io);
    io->set_delegate(&identification);
    // The client's identification line is sent with CR LF on the same buffered io that reads the
    // server's line.
    io->send("SSH-2.0-TSSH_11.0\r\n");
    run_until(loop, [&] { return identification.done; });
    EXPECT_EQ(identification.line.rfind("SSH-2.0-OpenSSH_", 0), 0u) << identification.line;

    kexinit_reader_t reader;
    // The transport takes over the same buffered io once the identification is read, so the next
    // bytes are framed as packets.
    transport_impl_t transport(io, &reader);
    transport.receive();
    run_until(loop, [&] { return !reader.payload.empty() || reader.error; });
    ASSERT_FALSE(reader.error) << reader.error.message() << "\n" << sshd.log();

    boost::asio::const_buffer in(reader.payload.data(), reader.payload.size());
    // Layout: byte 20, a 16-byte cookie, ten name-lists, the first_kex_packet_follows boolean and
    // a reserved uint32. is_empty() then confirms that nothing follows.
    EXPECT_EQ(read_byte(in), 20) << "SSH_MSG_KEXINIT";
    skip(in, 16);
    std::vector<std::string> lists;
    for (int i = 0; i < 10; ++i)
        lists.push_back(read_string(in));
    read_boolean(in);
    read_uint32(in);
    EXPECT_TRUE(is_empty(in));

    // The server may add its own markers (strict key exchange) behind the methods.
    EXPECT_EQ(lists[0].rfind("diffie-hellman-group1-sha1,diffie-hellman-group14-sha1", 0), 0u) << lists[0];
    EXPECT_EQ(lists[1], "ssh-rsa");
    // Lists 2 and 3 are the ciphers for each direction, and 4 and 5 the MACs.
    for (int i : {2, 3})
        EXPECT_EQ(lists[i], "aes128-ctr,aes192-ctr,aes256-ctr,3des-cbc");
    for (int i : {4, 5})
        EXPECT_EQ(lists[i], "hmac-sha1,hmac-sha1-96");
    // Lists 6 and 7 are compression; "Compression no" in the configuration shows here as "none".
    for (int i : {6, 7})
        EXPECT_EQ(lists[i], "none");
    // The two language lists are empty.
    EXPECT_EQ(lists[8], "");
    EXPECT_EQ(lists[9], "");
}

} // namespace
} // namespace ox::ssh::transport
