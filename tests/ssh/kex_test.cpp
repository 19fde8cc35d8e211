// The client's side of the version exchange and the key exchange against small
// scripted servers: what it accepts, what it refuses, and the
// SSH_MSG_DISCONNECT it sends when it refuses.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>
#include <string>

#include "loopback.h"
#include "scripted_peer.h"
#include "ssh/algo_factory_client.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/hostkey_trust_unchecked.h"
#include "ssh/public_key_blob.h"
#include "ssh/sign.h"
#include "ssh/socket_impl.h"
#include "ssh/transport_layer_creator.h"
#include "ssh/version_exchange.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::transport {
namespace {

using test::run_until;
using test::scripted_peer_t;

// What the client saw of one connection attempt.
struct attempt_t {
    // Stays empty until the creator's callback runs; connect_to waits for it to be set, whether
    // with success or an error.
    std::optional<boost::system::error_code> error;
    // Receives the created layer on success; these tests only look at error.
    std::unique_ptr<transport_layer_t> layer;
};

// Runs the transport creation of the client against `script` to its end.
attempt_t connect_to(const scripted_peer_t::script_t& script, std::string* script_failure = nullptr)
{
    boost::asio::io_context loop;
    test::loopback_t link(loop);
    scripted_peer_t peer(std::move(link.server), script);
    auto factory = make_client_algo_factory();
    // Host-key verifiers for ssh-rsa and ssh-dss that skip any trust check of the key, so only
    // signatures and formats decide the outcome.
    hostkey_signature_verifier::add_ssh_rsa_unchecked(*factory, loop);
    hostkey_signature_verifier::add_ssh_dss_unchecked(*factory, loop);
    transport_layer_creator_t creator(loop);
    attempt_t attempt;
    creator.create(std::make_unique<io::socket_impl_t>(std::move(link.client)), std::move(factory),
                   [&](const boost::system::error_code& error, std::unique_ptr<transport_layer_t> layer) {
                       attempt.error = error;
                       attempt.layer = std::move(layer);
                   });
    run_until(loop, [&] { return attempt.error.has_value(); });
    // Let the refusal reach the peer before the script is judged.
    loop.restart();
    // poll runs only the handlers that are ready now, which flushes the queued disconnect write
    // without waiting for anything more.
    loop.poll();
    // The script's failure text is empty when every step succeeded; it is then either compared or
    // handed back.
    const std::string failure = peer.finish();
    if (script_failure)
        *script_failure = failure;
    else
        EXPECT_EQ(failure, "");
    return attempt;
}

struct disconnect_t {
    std::uint32_t reason;
    std::string description;
};

// Reads one packet from the client and parses it as a disconnect: message number 1, then the
// reason code and the description. The trailing language tag is not read.
disconnect_t read_disconnect(scripted_peer_t& peer)
{
    const std::string payload = peer.read_packet();
    boost::asio::const_buffer in(payload.data(), payload.size());
    if (read_byte(in) != 1)
        throw std::runtime_error("no SSH_MSG_DISCONNECT but message " + std::to_string(payload[0]));
    // Braced initialisation evaluates left to right, so the reason is read before the description,
    // as on the wire.
    disconnect_t d{read_uint32(in), read_string(in)};
    return d;
}

TEST(SshVersionExchange, AcceptsProtocolTwoAfterBannersAndRefusesTheRest)
{
    // Each case holds the bytes the server sends before its first packet, and the remote version
    // expected if they are accepted.
    struct case_t {
        std::string sent;
        std::optional<std::string> remote;  // nothing: refused with protocol_error
    };
    // Lines before the SSH- line are banners and are skipped, including one starting with a space.
    // 1.99 counts as protocol 2, and a bare "\n" also ends a line. Version 1.5, an extra hyphen in
    // the software part, or 300 bytes with no line end are refused.
    const case_t cases[] = {
        {"SSH-2.0-OpenSSH_9.2\r\n", "SSH-2.0-OpenSSH_9.2"},
        {"SSH-1.99-Old\r\n", "SSH-1.99-Old"},
        {"Welcome\r\n\r\nSSH-2.0-x comment here\r\n", "SSH-2.0-x comment here"},
        {"SSH-2.0-bare\n", "SSH-2.0-bare"},
        {"SSH-1.5-x\r\n", std::nullopt},
        {"SSH-2.0-soft-ware\r\n", std::nullopt},
        {" SSH-2.0-x\r\nSSH-2.0-y\r\n", "SSH-2.0-y"},
        {std::string(300, 'a'), std::nullopt},
    };
    for (const case_t& c : cases) {
        boost::asio::io_context loop;
        test::loopback_t link(loop);
        auto io = io::buffered_io_t::create(loop, std::make_unique<io::socket_impl_t>(std::move(link.client)), 65536);
        // Bytes follow the version line, so the exchange has to stop at the line end rather than
        // at the end of the data.
        boost::asio::write(link.server, boost::asio::buffer(c.sent + "KEX"));
        version_exchange_t exchange;
        std::optional<boost::system::error_code> error;
        std::string local, remote;
        exchange.start(io, [&](const boost::system::error_code& e, const std::string& l, const std::string& r) {
            error = e;
            local = l;
            remote = r;
        });
        run_until(loop, [&] { return error.has_value(); });
        if (c.remote) {
            EXPECT_FALSE(*error) << c.sent;
            // The client's own version string is the same in every case.
            EXPECT_EQ(local, "SSH-2.0-TSSH_11.0");
            EXPECT_EQ(remote, *c.remote);
        } else {
            // Every refusal, whatever its cause, is reported as protocol_error.
            EXPECT_EQ(*error, error_t::protocol_error) << c.sent;
        }
    }
}

TEST(SshKeyExchange, NoCommonMethodIsRefusedWithReasonThree)
{
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        auto lists = scripted_peer_t::usual_lists();
        // Neither name is among the client's group1 or group14 offers, so the first list has no
        // match.
        lists[0] = "curve25519-sha256,diffie-hellman-group-exchange-sha256";
        peer.send_packet(scripted_peer_t::kexinit(lists));
        seen = read_disconnect(peer);
    });
    // The error's message and the disconnect description carry the same text. Reason 3 is the key
    // exchange failure code of the SSH transport protocol.
    EXPECT_EQ(*attempt.error, error_t::no_common_kex_algorithm);
    EXPECT_EQ(attempt.error->message(), "No common key exchange algorithm");
    EXPECT_EQ(seen.reason, 3u);
    EXPECT_EQ(seen.description, "No common key exchange algorithm");
}

TEST(SshKeyExchange, NoCommonMacIsRefusedAfterTheCiphers)
{
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        auto lists = scripted_peer_t::usual_lists();
        // Indexes 4 and 5 are the two MAC lists. The ciphers before them still match, so the
        // failure comes at the MAC step.
        lists[4] = lists[5] = "hmac-sha2-256";
        peer.send_packet(scripted_peer_t::kexinit(lists));
        seen = read_disconnect(peer);
    });
    EXPECT_EQ(*attempt.error, error_t::no_common_mac_algorithm);
    EXPECT_EQ(seen.reason, 3u);
}

TEST(SshKeyExchange, KexinitWithOneExtraByteIsAProtocolError)
{
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        // One zero byte after an otherwise well-formed KEXINIT is enough to reject it as
        // malformed.
        peer.send_packet(scripted_peer_t::kexinit(scripted_peer_t::usual_lists()) + '\0');
        seen = read_disconnect(peer);
    });
    EXPECT_EQ(*attempt.error, error_t::protocol_error);
    // Reason 2 is protocol error, unlike the key exchange failure reason 3 used above.
    EXPECT_EQ(seen.reason, 2u);
    EXPECT_EQ(seen.description, "Key exchange: Invalid message format");
}

TEST(SshKeyExchange, ClientKexinitOffersTheFactoryListsWithAFreshCookie)
{
    std::string first, second;
    connect_to(
        [&](scripted_peer_t& peer) {
            first = peer.greet();
            // A one-byte message with no body is answered with a disconnect, which read_disconnect
            // consumes so the script can finish.
            peer.send_packet(std::string(1, '\x1f'));  // not a KEXINIT: ends the attempt
            read_disconnect(peer);
        },
        nullptr);
    connect_to(
        [&](scripted_peer_t& peer) {
            second = peer.greet();
            peer.send_packet(std::string(1, '\x1f'));
            read_disconnect(peer);
        },
        nullptr);
    // The client's KEXINIT must hold at least the type byte, the 16-byte cookie and the name lists
    // after them.
    ASSERT_GT(first.size(), 17u);
    boost::asio::const_buffer in(first.data(), first.size());
    // 20 is SSH_MSG_KEXINIT. The 16-byte cookie is skipped before the name lists are read.
    EXPECT_EQ(read_byte(in), 20);
    skip(in, 16);
    EXPECT_EQ(read_string(in), "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1");
    EXPECT_EQ(read_string(in), "ssh-rsa,ssh-dss");
    EXPECT_EQ(read_string(in), "aes128-ctr,aes192-ctr,aes256-ctr,3des-cbc");
    // Bytes 1 to 16 are the cookie, and two separate connections must not share one.
    EXPECT_NE(first.substr(1, 16), second.substr(1, 16)) << "the cookie is random";
}

// A host key of the scripted server and its signature blob over `data`.
struct server_key_t {
    // A 2048-bit key is generated for each object; blob is its public key in SSH form.
    util::scoped_rsa_t key{EVP_RSA_gen(2048)};
    std::string blob = util::public_key_blob(key);

    // Builds the ssh-rsa signature blob: the algorithm name, then the raw signature, each as an
    // SSH string.
    std::string signature_blob(const std::string& data) const
    {
        payload_t blob;
        write_string(blob, "ssh-rsa");
        write_string(blob, util::rsa_sign(key, data));
        return to_string(blob);
    }
};

// Message 31 carries the host key blob, the server's value f as an mpint and the signature blob,
// in that order.
std::string kexdh_reply(const std::string& host_key, const util::bignum_t& f, const std::string& signature)
{
    payload_t payload;
    write_byte(payload, 31);
    write_string(payload, host_key);
    write_mpint(payload, f);
    write_string(payload, signature);
    return to_string(payload);
}

// The 2048-bit MODP prime of RFC 3526, which is group14's modulus.
util::bignum_t group14_prime()
{
    BIGNUM* p = BN_get_rfc3526_prime_2048(nullptr);
    util::bignum_t prime(p);
    BN_free(p);
    return prime;
}

TEST(SshKeyExchange, ServerValueOneAndPrimeMinusOneAreRefused)
{
    const server_key_t server;
    util::bignum_t one;
    one.set_word(1);
    util::bignum_t p_minus_1 = group14_prime();
    BN_sub_word(p_minus_1.get(), 1);
    // f must satisfy 1 < f < p-1, and both bounds themselves are refused.
    for (const util::bignum_t* f : {&one, &p_minus_1}) {
        disconnect_t seen{};
        const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
            peer.greet();
            peer.send_packet(scripted_peer_t::kexinit(scripted_peer_t::usual_lists()));
            const std::string init = peer.read_packet();
            if (init.at(0) != 30)
                throw std::runtime_error("no SSH_MSG_KEXDH_INIT");
            // The signature covers unrelated data, so the range check has to reject f before any
            // signature is looked at.
            peer.send_packet(kexdh_reply(server.blob, *f, server.signature_blob("anything")));
            seen = read_disconnect(peer);
        });
        EXPECT_EQ(*attempt.error, error_t::protocol_error);
        // A range failure reports protocol_error to the owner but sends reason 3 to the peer.
        EXPECT_EQ(seen.reason, 3u);
        EXPECT_EQ(seen.description, "dh-groupX-sha1: Server's DH value f is out of range");
    }
}

TEST(SshKeyExchange, WrongHostKeySignatureIsAMismatch)
{
    const server_key_t server;
    util::bignum_t f;
    // 0x12345 lies well inside the range, so the reply gets past the check on f.
    f.set_word(0x12345);
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        peer.send_packet(scripted_peer_t::kexinit(scripted_peer_t::usual_lists()));
        peer.read_packet();
        // The signature is valid in form but covers other data, so only the verification step can
        // refuse it.
        peer.send_packet(kexdh_reply(server.blob, f, server.signature_blob("not the exchange hash")));
        seen = read_disconnect(peer);
    });
    EXPECT_EQ(*attempt.error, error_t::hostkey_signature_mismatch);
    EXPECT_EQ(attempt.error->message(), "Host key signature mismatch");
    EXPECT_EQ(seen.reason, 3u);
    EXPECT_EQ(seen.description, "Host key signature mismatch");
}

// Builds an SSH-style blob: the name, then each string length-prefixed.
std::string blob(const std::string& name, const std::vector<std::string>& strings)
{
    payload_t out;
    write_string(out, name);
    for (const std::string& s : strings)
        write_string(out, s);
    return to_string(out);
}

TEST(SshKeyExchange, MalformedHostKeyOrSignatureBlobsAreProtocolErrors)
{
    const server_key_t server;
    util::bignum_t f;
    f.set_word(0x12345);
    // The numbers of a DSA key blob are not looked at before the format is checked.
    const std::string dss_key = blob("ssh-dss", {"\x17", "\x05", "\x02", "\x03"});
    struct case_t {
        std::string algo;
        std::string host_key;
        std::string signature;
        std::string description;
    };
    // ssh-rsa cases: a trailing byte on the key, a DSS key blob, a signature named ssh-dss, and a
    // trailing byte on the signature. ssh-dss cases: a trailing key byte, a signature of 39 or 41
    // bytes instead of 40, the wrong name, and a trailing signature byte.
    const case_t cases[] = {
        {"ssh-rsa", server.blob + '\0', server.signature_blob("x"), "ssh-rsa: Invalid hostkey format"},
        {"ssh-rsa", dss_key, server.signature_blob("x"), "ssh-rsa: Invalid hostkey format"},
        {"ssh-rsa", server.blob, blob("ssh-dss", {std::string(40, '\1')}), "ssh-rsa: Invalid signature format"},
        {"ssh-rsa", server.blob, server.signature_blob("x") + '\0', "ssh-rsa: Invalid signature format"},
        {"ssh-dss", dss_key + '\0', blob("ssh-dss", {std::string(40, '\1')}), "ssh_dss: Invalid hostkey format"},
        {"ssh-dss", dss_key, blob("ssh-dss", {std::string(39, '\1')}), "ssh_dss: Invalid signature blob size"},
        {"ssh-dss", dss_key, blob("ssh-dss", {std::string(41, '\1')}), "ssh_dss: Invalid signature blob size"},
        {"ssh-dss", dss_key, blob("ssh-rsa", {std::string(40, '\1')}), "ssh_dss: Invalid signature format"},
        {"ssh-dss", dss_key, blob("ssh-dss", {std::string(40, '\1')}) + '\0', "ssh_dss: Invalid signature format"},
    };
    for (const case_t& c : cases) {
        disconnect_t seen{};
        const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
            peer.greet();
            auto lists = scripted_peer_t::usual_lists();
            // Offering only c.algo as host key algorithm forces it to be chosen.
            lists[1] = c.algo;
            peer.send_packet(scripted_peer_t::kexinit(lists));
            // The client's KEXDH_INIT is read and discarded.
            peer.read_packet();
            peer.send_packet(kexdh_reply(c.host_key, f, c.signature));
            seen = read_disconnect(peer);
        });
        EXPECT_EQ(*attempt.error, error_t::protocol_error) << c.description;
        // Every format fault sends reason 2, whichever blob is wrong.
        EXPECT_EQ(seen.reason, 2u);
        EXPECT_EQ(seen.description, c.description);
    }
}

TEST(SshTransportLayer, HandlesIgnoreDebugAndUnknownTransportMessagesItself)
{
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        // The ignore message carries one string. The debug message carries always_display, the
        // text and an empty language tag.
        payload_t ignore, debug;
        write_byte(ignore, 2);
        write_string(ignore, "padding");
        write_byte(debug, 4);
        write_boolean(debug, true);
        write_string(debug, "a debug message");
        write_string(debug, "");
        peer.send_packet(to_string(ignore));
        peer.send_packet(to_string(debug));
        peer.send_packet(std::string(1, '\x07'));
        // Still in the key exchange: this ends it in the known way.
        auto lists = scripted_peer_t::usual_lists();
        lists[0] = "curve25519-sha256";
        peer.send_packet(scripted_peer_t::kexinit(lists));
        seen = read_disconnect(peer);
    });
    // The error comes from the KEXINIT, which shows the three earlier messages were consumed
    // without ending the attempt.
    EXPECT_EQ(*attempt.error, error_t::no_common_kex_algorithm);
    EXPECT_EQ(seen.reason, 3u);
}

TEST(SshTransportLayer, IgnoreWithATrailingByteEndsTheConnection)
{
    disconnect_t seen{};
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        payload_t ignore;
        write_byte(ignore, 2);
        write_string(ignore, "x");
        // The extra 'y' after the string makes the ignore message malformed.
        peer.send_packet(to_string(ignore) + 'y');
        seen = read_disconnect(peer);
    });
    EXPECT_EQ(*attempt.error, error_t::protocol_error);
    EXPECT_EQ(seen.reason, 2u);
    EXPECT_EQ(seen.description, "Transport layer: Invalid message format");
}

TEST(SshTransportLayer, ServerDisconnectReachesTheOwnerAsItsReason)
{
    const attempt_t attempt = connect_to([&](scripted_peer_t& peer) {
        peer.greet();
        payload_t disconnect;
        write_byte(disconnect, 1);
        // Reason 11, the description "bye" and an empty language tag.
        write_uint32(disconnect, 11);
        write_string(disconnect, "bye");
        write_string(disconnect, "");
        peer.send_packet(to_string(disconnect));
    });
    // The peer's reason code becomes the error value in disconnect_category. The message is
    // derived from the code, not from "bye".
    EXPECT_EQ(attempt.error->category(), disconnect_category());
    EXPECT_EQ(attempt.error->value(), 11);
    EXPECT_EQ(attempt.error->message(), "Disconnected: disconnected by application");
}

} // namespace
} // namespace ox::ssh::transport
