// The binary packet protocol over a real TCP connection: framing and padding
// as the peer sees them, the checks on what the peer sends, and two packet
// layers talking to each other under every cipher and MAC.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <string>
#include <vector>

#include "loopback.h"
#include "ssh/algo_factory_client.h"
#include "ssh/cipher_none.h"
#include "ssh/common_algorithms.h"
#include "ssh/compressor_none.h"
#include "ssh/error.h"
#include "ssh/hmac_sha1.h"
#include "ssh/mac_none.h"
#include "ssh/socket_impl.h"
#include "ssh/transport_impl.h"

namespace ox::ssh::transport {
namespace {

using test::bytes;
using test::run_until;

// Delegate that keeps every payload as a string, the latest error (each one overwrites the last)
// and a count of send-limit notices; the tests poll these fields from run_until predicates.
struct recorder_t : transport_t::delegate_t {
    std::vector<std::string> packets;
    boost::system::error_code error;
    int limit_reached = 0;

    void on_packet(const unsigned char* payload, std::size_t n) override { packets.emplace_back(payload, payload + n); }
    void on_error(const boost::system::error_code& e) override { error = e; }
    void on_send_limit_reached() override { ++limit_reached; }
};

// Every key the factory asks for is n bytes of 0x42, so two key sets built by keys() hold the same
// keys and one can read what the other writes.
const key_provider_t key_bytes = [](unsigned n) { return std::string(n, '\x42'); };

// The key set of one direction under `cipher` and `mac` ("none" for none).
newkeys_t keys(const std::string& cipher, const std::string& mac)
{
    algo_factory_client_t factory;
    add_common_algorithms(factory);
    newkeys_t k;
    // The "none" cipher and MAC are built directly rather than through the factory's creators.
    if (cipher == "none") {
        k.in_cipher = std::make_unique<cipher::in::none_t>();
        k.out_cipher = std::make_unique<cipher::out::none_t>();
    } else {
        // In and out get the same key material, so the out side of one set is undone by the in
        // side of another set built the same way.
        k.in_cipher = factory.in_cipher_creator(cipher)(key_bytes, key_bytes);
        k.out_cipher = factory.out_cipher_creator(cipher)(key_bytes, key_bytes);
    }
    if (mac == "none") {
        k.in_mac = std::make_unique<mac::none_t>();
        k.out_mac = std::make_unique<mac::none_t>();
    } else {
        k.in_mac = factory.mac_creator(mac)(key_bytes);
        k.out_mac = factory.mac_creator(mac)(key_bytes);
    }
    k.in_compressor = factory.create_in_compressor("none");
    k.out_compressor = factory.create_out_compressor("none");
    return k;
}

// A packet_length in big-endian order followed by the padding-length byte, the 5 bytes that come
// before the payload. Example: header(12, 11) is 00 00 00 0c 0b.
std::string header(std::uint32_t length, std::uint8_t padding)
{
    return bytes({int(length >> 24), int(length >> 16 & 0xff), int(length >> 8 & 0xff), int(length & 0xff),
                  padding});
}

// The transport runs on the client end of a loopback TCP connection, with a 65536-byte input
// buffer that the framing tests depend on. The test plays the peer with blocking calls on the
// server end.
class SshPacket : public ::testing::Test {
protected:
    boost::asio::io_context loop;
    test::loopback_t link{loop};
    recorder_t delegate;
    std::unique_ptr<transport_impl_t> transport = std::make_unique<transport_impl_t>(
        io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(link.client)), 65536),
        &delegate);

    // Blocks until exactly n bytes are read. The loop does not run meanwhile, so callers first run
    // it until that many bytes are available.
    std::string peer_reads(std::size_t n)
    {
        std::string got(n, '\0');
        boost::asio::read(link.server, boost::asio::buffer(got.data(), n));
        return got;
    }
    void peer_writes(const std::string& data) { boost::asio::write(link.server, boost::asio::buffer(data)); }
    // Counting from `before` makes this wait for the next packet even when earlier ones are
    // already stored.
    void receive_one()
    {
        const std::size_t before = delegate.packets.size();
        transport->receive();
        run_until(loop, [&] { return delegate.packets.size() > before || delegate.error; });
    }
};

// Under "none" the block is 8 bytes. 5 header bytes plus 0 payload need 3 bytes for a multiple of
// 8, which is below the minimum of 4, so 11. The packet is 16 bytes and packet_length is 1 + 0 +
// 11 = 12.
TEST_F(SshPacket, EmptyPayloadUnderNoneGetsElevenBytesOfPadding)
{
    transport->send("");
    // There is no MAC under "none", so 16 available bytes are the whole packet.
    run_until(loop, [&] { return link.server.available() >= 16; });
    EXPECT_EQ(peer_reads(5), header(12, 11));
    // Drains the padding so the next read starts at the second packet's header.
    peer_reads(11);
    transport->send("123");
    run_until(loop, [&] { return link.server.available() >= 16; });
    EXPECT_EQ(peer_reads(5), header(12, 8)) << "5 + 3 = 8: a whole block of padding";
}

TEST_F(SshPacket, BlockCipherPaddingSequenceNumberAndMacAsThePeerSeesThem)
{
    transport->send("first");
    run_until(loop, [&] { return link.server.available() >= 16; });
    // "first" under "none": 5 + 5 = 10 bytes, plus 6 of padding, is 16. This packet takes sequence
    // number 0.
    peer_reads(16);
    transport->set_new_keys(keys("aes128-ctr", "hmac-sha1"));
    // AES blocks are 16 bytes. 5 + 27 = 32 is a multiple of 16, so padding is 16 and the packet is
    // 48 bytes, with packet_length 1 + 27 + 16 = 44. The 20-byte hmac-sha1 tag follows.
    const std::string payload(27, 'p');
    transport->send(payload);
    run_until(loop, [&] { return link.server.available() >= 48 + 20; });
    std::string packet = peer_reads(48);
    const std::string mac = peer_reads(20);

    newkeys_t peer = keys("aes128-ctr", "hmac-sha1");
    auto* data = reinterpret_cast<unsigned char*>(packet.data());
    // The whole packet is decrypted in place. The tag is then checked over the decrypted bytes
    // with sequence number 1.
    peer.in_cipher->decrypt(data, packet.size());
    EXPECT_EQ(packet.substr(0, 5), header(44, 16)) << "5 + 27 = 32: a whole block of padding";
    EXPECT_EQ(packet.substr(5, 27), payload);
    EXPECT_EQ(peer.in_mac->compute(1, data, packet.size()), mac) << "the counter runs on across new keys";
}

TEST_F(SshPacket, PayloadSizeLimit)
{
    // 32768 bytes is the largest payload accepted; one more throws std::length_error with this
    // text.
    EXPECT_NO_THROW(transport->send(std::string(32768, 'x')));
    try {
        transport->send(std::string(32769, 'x'));
        FAIL() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "SSH packet payload is too big");
    }
}

TEST_F(SshPacket, ReceivedFramingErrorsAreProtocolErrors)
{
    const std::string cases[] = {
        header(6, 4) + "abc",             // 6 + 4 is not a multiple of 8
        header(4, 4) + "abc",             // shorter than its padding and the padding length byte
        header(65540, 4) + "abc",         // 65544 bytes cannot fit the 65536-byte input buffer
        header(0xfffffffc, 4) + "abc",    // 4 more bytes overflow 32 bits
    };
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad.size());
        // Each case gets its own connection, transport and delegate, so one case's error or unread
        // bytes cannot affect the next.
        test::loopback_t fresh(loop);
        recorder_t fresh_delegate;
        transport_impl_t fresh_transport(
            io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(fresh.client)), 65536),
            &fresh_delegate);
        // Only the header and three bytes are written, so each error must come from the header
        // alone.
        boost::asio::write(fresh.server, boost::asio::buffer(bad));
        fresh_transport.receive();
        run_until(loop, [&] { return bool(fresh_delegate.error); });
        EXPECT_EQ(fresh_delegate.error, make_error_code(error_t::protocol_error));
        EXPECT_TRUE(fresh_delegate.packets.empty());
    }
}

TEST_F(SshPacket, ThePacketThatFillsTheInputBufferIsReceived)
{
    // 65532 + 4 = 65536 fills the input buffer exactly and is a multiple of 8. The payload is
    // 65532 - 1 - 4 = 65527 bytes.
    peer_writes(header(65532, 4) + std::string(65527, 'b') + "pppp");
    receive_one();
    ASSERT_FALSE(delegate.error);
    EXPECT_EQ(delegate.packets.at(0), std::string(65527, 'b'));
}

TEST_F(SshPacket, MacMismatchIsReportedAndTheCounterStillAdvances)
{
    transport->set_new_keys(keys("none", "hmac-sha1"));
    newkeys_t peer = keys("none", "hmac-sha1");
    // 5 + 7 + 4 = 16 bytes, so packet_length is 12; under "none" no encryption hides the header.
    std::string packet = header(12, 4) + "payload" + "pppp";
    auto* data = reinterpret_cast<const unsigned char*>(packet.data());
    std::string mac = peer.out_mac->compute(0, data, packet.size());
    // Flipping one bit of the tag computed for sequence number 0 must give mac_error.
    mac[3] ^= 1;
    peer_writes(packet + mac);
    receive_one();
    EXPECT_EQ(delegate.error, make_error_code(error_t::mac_error));

    // Cleared so the next wait stops at the new result, not at the old error.
    delegate.error.clear();
    // The same packet with a tag for sequence number 1 is accepted, so the rejected packet still
    // used up number 0.
    peer_writes(packet + peer.out_mac->compute(1, data, packet.size()));
    receive_one();
    ASSERT_FALSE(delegate.error);
    EXPECT_EQ(delegate.packets.at(0), "payload");
}

TEST_F(SshPacket, PeerClosingReachesTheDelegateAndLaterSendsAreIgnored)
{
    // Closing the peer's end ends the pending receive with eof.
    link.server.close();
    receive_one();
    EXPECT_EQ(delegate.error, boost::asio::error::eof);
    EXPECT_NO_THROW(transport->send("dropped"));
}

TEST_F(SshPacket, SendLimitIsReportedOnceWhenReached)
{
    // The limit counts whole packets as written. Under "none", "" is 5 + 11 = 16 bytes, and "1234"
    // is 5 + 4 + 7 = 16 bytes.
    transport->set_send_limit(40);
    transport->send("");     // 16 bytes: 24 left
    EXPECT_EQ(delegate.limit_reached, 0);
    transport->send("1234"); // 16 bytes: 8 left
    EXPECT_EQ(delegate.limit_reached, 0);
    // This 16-byte packet goes past the 8 bytes left, so the limit is reported.
    transport->send("");
    EXPECT_EQ(delegate.limit_reached, 1);
    transport->send("");
    EXPECT_EQ(delegate.limit_reached, 1) << "0 is no limit";
}

// Two packet layers, each the other's peer, under one key set per direction.
TEST(SshPacketPair, EveryCipherAndMacCarriesPayloadsOfEverySize)
{
    // These suites mix 8- and 16-byte blocks with 20-byte, 12-byte and no MAC tags.
    const std::pair<const char*, const char*> suites[] = {
        {"none", "none"},         {"aes128-ctr", "hmac-sha1"}, {"aes192-ctr", "hmac-sha1-96"},
        {"aes256-ctr", "hmac-sha1"}, {"3des-cbc", "hmac-sha1-96"}, {"3des-cbc", "none"}};
    std::vector<std::string> payloads;
    // Sizes on both sides of block boundaries, the empty payload and the 32768-byte maximum.
    for (std::size_t size : {0, 1, 3, 15, 16, 27, 255, 4096, 32767, 32768}) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            payload[i] = static_cast<char>(i * 31 + size);
        payloads.push_back(payload);
    }
    for (const auto& [cipher, mac] : suites) {
        SCOPED_TRACE(std::string(cipher) + " " + mac);
        boost::asio::io_context loop;
        test::loopback_t link(loop);
        recorder_t a_delegate, b_delegate;
        transport_impl_t a(
            io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(link.client)), 65536),
            &a_delegate);
        // b runs on the server end, so a and b are each other's peer.
        auto server = std::make_unique<boost::asio::ip::tcp::socket>(std::move(link.server));
        transport_impl_t b(io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(server)), 65536),
                           &b_delegate);
        // a sends its first packet under "none" before switching keys. b must receive it under
        // "none" and only then switch, so the wait comes before b's set_new_keys.
        a.send("before the keys");
        a.set_new_keys(keys(cipher, mac));
        b.receive();
        run_until(loop, [&] { return b_delegate.packets.size() == 1; });
        b.set_new_keys(keys(cipher, mac));
        // All payloads are queued before b reads any of them; b then takes one packet per
        // receive().
        for (const std::string& payload : payloads)
            a.send(payload);
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            b.receive();
            // i + 2 counts the packet sent before the keys.
            run_until(loop, [&] { return b_delegate.packets.size() == i + 2 || b_delegate.error; });
            ASSERT_FALSE(b_delegate.error) << b_delegate.error.message();
            EXPECT_EQ(b_delegate.packets.back(), payloads[i]) << payloads[i].size();
        }
    }
}

} // namespace
} // namespace ox::ssh::transport
