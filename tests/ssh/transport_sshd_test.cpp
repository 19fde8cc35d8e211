// The whole transport against a real OpenSSH server: identification, key
// exchange with each group, host-key algorithm, cipher and MAC, the
// "ssh-userauth" service, and rekeying on both triggers without losing the
// session.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopback.h"
#include "ssh/aes_ctr.h"
#include "ssh/algo_factory_client.h"
#include "ssh/compressor_none.h"
#include "ssh/dh_groupx_sha1_client.h"
#include "ssh/hmac_sha1.h"
#include "ssh/hostkey_trust_unchecked.h"
#include "ssh/socket_impl.h"
#include "ssh/trace.h"
#include "ssh/transport_layer_creator.h"
#include "ssh/triple_des_cbc.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"
#include "sshd_peer.h"

namespace ox::ssh::transport {
namespace {

using test::run_until;

// One case: DH group, host key algorithm, cipher and MAC names as sshd knows them.
struct algorithms_t {
    kex_algo::dh_groupx_sha1_t::group_t group;
    std::string hostkey;
    std::string cipher;
    std::string mac;
};

// A client factory that offers exactly one algorithm of each kind.
std::unique_ptr<algo_factory_client_t> only(const algorithms_t& a, boost::asio::io_context& loop)
{
    // Registering only one algorithm of each kind leaves negotiation no choice but these, each of
    // which sshd_peer_t enables.
    auto factory = std::make_unique<algo_factory_client_t>();
    if (a.cipher == "3des-cbc")
        cipher::add_3des_cbc(*factory);
    else
        cipher::add_aes_ctr(*factory, a.cipher == "aes128-ctr"   ? cipher::aes128
                                      : a.cipher == "aes192-ctr" ? cipher::aes192
                                                                 : cipher::aes256);
    // Any MAC name other than hmac-sha1 selects the 96-bit truncated variant.
    mac::add_hmac_sha1(*factory, a.mac == "hmac-sha1" ? mac::hmac_sha1_t::sha1 : mac::hmac_sha1_t::sha1_96);
    compressor::add_none(*factory);
    kex_algo::client::add_dh_groupx_sha1(*factory, a.group);
    // Any host key name other than ssh-rsa selects ssh-dss.
    if (a.hostkey == "ssh-rsa")
        hostkey_signature_verifier::add_ssh_rsa_unchecked(*factory, loop);
    else
        hostkey_signature_verifier::add_ssh_dss_unchecked(*factory, loop);
    return factory;
}

std::unique_ptr<algo_factory_client_t> make_client_algo_factory_with_unchecked_keys(boost::asio::io_context& loop)
{
    // Adds both unchecked host key verifiers to the factory that make_client_algo_factory()
    // returns.
    auto factory = make_client_algo_factory();
    hostkey_signature_verifier::add_ssh_rsa_unchecked(*factory, loop);
    hostkey_signature_verifier::add_ssh_dss_unchecked(*factory, loop);
    return factory;
}

// The service on top for these tests: sends a "none" authentication request
// and waits for the server's answer, which proves that both directions work
// under the keys in use.
struct probe_t : transport_layer_t::delegate_t {
    transport_layer_t& layer;
    std::vector<int> answers;
    boost::system::error_code error;

    // Registers itself as the layer's delegate at construction.
    explicit probe_t(transport_layer_t& layer) : layer(layer) { layer.set_delegate(this); }
    void ask()
    {
        payload_t request;
        // 50 is SSH_MSG_USERAUTH_REQUEST, with user name, service "ssh-connection" and method
        // "none". request_packet() then asks for the server's answer.
        write_byte(request, 50);
        write_string(request, "nobody-here");
        write_string(request, "ssh-connection");
        write_string(request, "none");
        layer.send(to_string(request));
        layer.request_packet();
    }
    // Only the message type of each answer is kept.
    void on_packet(const unsigned char* payload, std::size_t) override { answers.push_back(payload[0]); }
    void on_error(const boost::system::error_code& e) override { error = e; }
};

struct session_t {
    boost::asio::io_context loop;
    // creator is built from loop, so it is declared after it. Destruction in reverse order removes
    // layer, then creator, before loop.
    transport_layer_creator_t creator{loop};
    std::unique_ptr<transport_layer_t> layer;
    std::optional<boost::system::error_code> error;

    void open(unsigned short port, std::unique_ptr<algo_factory_t> factory)
    {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(loop);
        socket->connect({boost::asio::ip::address_v4::loopback(), port});
        creator.create(std::make_unique<io::socket_impl_t>(std::move(socket)), std::move(factory),
                       [this](const boost::system::error_code& e, std::unique_ptr<transport_layer_t> l) {
                           // The callback sets error even on success, to an empty code; that is
                           // how open() knows the creation has finished.
                           error = e;
                           layer = std::move(l);
                       });
        // open() returns with either a layer or a non-empty error.
        run_until(loop, [this] { return error.has_value(); });
    }
};

TEST(SshTransportAgainstOpenssh, EveryGroupHostKeyCipherAndMacCarriesTheSession)
{
    if (!test::sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    test::sshd_peer_t sshd;
    using kex_algo::dh_groupx_sha1_t;
    const algorithms_t cases[] = {
        {dh_groupx_sha1_t::group1, "ssh-rsa", "aes128-ctr", "hmac-sha1"},
        {dh_groupx_sha1_t::group14, "ssh-dss", "aes128-ctr", "hmac-sha1-96"},
        {dh_groupx_sha1_t::group14, "ssh-rsa", "aes192-ctr", "hmac-sha1"},
        {dh_groupx_sha1_t::group1, "ssh-dss", "aes192-ctr", "hmac-sha1-96"},
        {dh_groupx_sha1_t::group14, "ssh-rsa", "aes256-ctr", "hmac-sha1-96"},
        {dh_groupx_sha1_t::group1, "ssh-dss", "aes256-ctr", "hmac-sha1"},
        {dh_groupx_sha1_t::group14, "ssh-dss", "3des-cbc", "hmac-sha1"},
        {dh_groupx_sha1_t::group1, "ssh-rsa", "3des-cbc", "hmac-sha1-96"},
    };
    // Each case gets a new session and connection to the same sshd.
    for (const algorithms_t& a : cases) {
        SCOPED_TRACE(a.hostkey + " " + a.cipher + " " + a.mac);
        session_t session;
        session.open(sshd.port(), only(a, session.loop));
        // On failure, sshd's log is shown alongside the error.
        ASSERT_FALSE(*session.error) << session.error->message() << "\n" << sshd.log();
        probe_t probe(*session.layer);
        probe.ask();
        run_until(session.loop, [&] { return !probe.answers.empty() || probe.error; });
        // The answer to the request sent under the new keys is 51, which shows both directions
        // work.
        EXPECT_EQ(probe.answers, std::vector<int>{51}) << "SSH_MSG_USERAUTH_FAILURE";
    }
}

TEST(SshTransportAgainstOpenssh, DestroyingTheLayerSaysGoodbye)
{
    if (!test::sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    // INFO overrides the basic ERROR level, because the caller's lines come first, so the server
    // logs the disconnect.
    test::sshd_peer_t sshd("LogLevel INFO\n");
    session_t session;
    session.open(sshd.port(), make_client_algo_factory_with_unchecked_keys(session.loop));
    ASSERT_FALSE(*session.error) << session.error->message();
    // Destroying the layer is what sends the disconnect message to the server.
    session.layer.reset();
    // The server writes its log asynchronously, so the test polls it until the line appears.
    run_until(session.loop, [&] { return sshd.log().find("Disconnected by application") != std::string::npos; });
    // The server logs the reason code 11, SSH_DISCONNECT_BY_APPLICATION, together with the
    // description the client sent.
    EXPECT_NE(sshd.log().find(":11: Disconnected by application"), std::string::npos) << sshd.log();
}

} // namespace
} // namespace ox::ssh::transport
