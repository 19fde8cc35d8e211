// The tool's SSH connector against a real OpenSSH server: endpoints tried in
// order, public-key logins, the user's known-hosts file, and the methods that
// are skipped without a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/recording_log.h"
#include "common/exception.h"
#include "ctl/ssh_connector.h"
#include "ctl/temp_dir.h"
#include "loopback.h"
#include "ssh/error.h"
#include "sshd_peer.h"

namespace {

using ox::ssh::test::run_until;
using ox::ssh::test::sshd_peer_t;
using ox::ssh::test::test_user_t;
using endpoint_t = boost::asio::ip::tcp::endpoint;
namespace fs = std::filesystem;

// HOME points to an empty directory of its own, standard input reads
// /dev/null, and the log is kept, while this lives.
class scene_t {
public:
    // home_ copies the temporary directory's path. HOME is pointed there and ".ssh" is made inside
    // it, so the connector's default files live under it.
    scene_t() : home_(home_directory_.path())
    {
        home_directory_.create_directory(".ssh");
        // Kept so the destructor can restore HOME, or unset it if it was not set.
        if (const char* home = std::getenv("HOME"))
            old_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
        // Standard input is duplicated first so it can be restored later. Reading /dev/null makes
        // every terminal check fail.
        saved_stdin_ = ::dup(STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
        // Debug lines are recorded, so tests can look for the connector's progress messages.
        cf_log_t::level_ = cf_log_t::Debug;
        cf_set_log(log_);
    }
    // Restores standard input and then HOME as it was; the log stays set.
    ~scene_t()
    {
        ::dup2(saved_stdin_, STDIN_FILENO);
        ::close(saved_stdin_);
        if (old_home_)
            ::setenv("HOME", old_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    const std::string& home() const { return home_; }
    // Reads the whole known-hosts file into a string.
    std::string known_hosts() const
    {
        std::ifstream in(home_ + "/.ssh/known_hosts");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Matches a whole recorded line exactly.
    bool logged(const std::string& line) const
    {
        return std::find(log_->lines.begin(), log_->lines.end(), line) != log_->lines.end();
    }
    // rfind at position 0 only matches a line that begins with `start`.
    bool logged_start(const std::string& start) const
    {
        return std::any_of(log_->lines.begin(), log_->lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }
    const std::vector<std::string>& lines() const { return log_->lines; }
    // Clearing the log lets a check see only the lines of the next attempt.
    void forget_log() const { log_->lines.clear(); }

private:
    oc_temp_dir_t home_directory_;
    std::string home_;
    std::optional<std::string> old_home_;
    int saved_stdin_ = -1;
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
};

// authenticated is set only when a transport layer arrived; otherwise failure holds what was
// thrown.
struct outcome_t {
    bool authenticated = false;
    std::exception_ptr failure;
};

// Runs one connection set-up to its end: the layer, or what was thrown.
outcome_t connect(const std::vector<endpoint_t>& endpoints,
                  const std::function<void(oc_ssh_connector_t&)>& configure = nullptr)
{
    // Each call gets a loop of its own, so every attempt starts clean.
    boost::asio::io_context loop;
    oc_ssh_connector_t connector(loop);
    // The scene's known hosts, not those of the user who runs the tests.
    if (const char* home = std::getenv("HOME"))
        connector.set_known_hosts_file(std::string(home) + "/.ssh/known_hosts");
    if (configure)
        configure(connector);
    outcome_t outcome;
    // Set by the callback once the set-up and the login have succeeded.
    std::unique_ptr<ox::ssh::transport::transport_layer_t> layer;
    try {
        connector.open_tcp_socket(endpoints, [&](std::unique_ptr<ox::ssh::transport::transport_layer_t> l) {
            layer = std::move(l);
        });
        // Runs the loop until the layer arrives; a failure is thrown out of here instead.
        run_until(loop, [&] { return layer != nullptr; });
        outcome.authenticated = true;
        // The layer is dropped and the loop polled, so the connection's closing handlers run
        // before the loop is destroyed.
        layer.reset();
        loop.restart();
        loop.poll();
    } catch (...) {
        // Keeps any exception for later inspection, whatever its type.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

endpoint_t loopback(unsigned short port)
{
    return {boost::asio::ip::address_v4::loopback(), port};
}

// The acceptor binds a free port and is closed on return, so nothing listens there afterwards.
unsigned short closed_port()
{
    boost::asio::io_context loop;
    boost::asio::ip::tcp::acceptor acceptor(loop, loopback(0));
    return acceptor.local_endpoint().port();
}

// Rethrows the stored exception to read what(); it catches only exceptions derived from
// std::exception.
std::string failure_text(const outcome_t& outcome)
{
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Rethrows and catches the exception as Exception, returning a copy so the test can check its code
// or text.
template <typename Exception> Exception failure_of(const outcome_t& outcome)
{
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const Exception& e) {
        return e;
    }
}

// A real sshd with `config`, a user of its own who logs in with the
// password, and the scene; "[127.0.0.1]:<port>" names the host in the file.
struct password_login_t {
    // config is passed to the server.
    explicit password_login_t(const std::string& config = "") : sshd(config) {}

    outcome_t run() const
    {
        // Logs in to the server's port as the test user, using the user's password.
        return connect({loopback(sshd.port())}, [this](oc_ssh_connector_t& c) {
            c.set_user_name(user.name());
            c.set_password(user.password());
        });
    }

    // Members are built in order: the server comes first so host can use its port, and the scene
    // comes after the user.
    const sshd_peer_t sshd;
    const test_user_t user;
    const scene_t scene;
    // The form a known-hosts file uses for a host on a port other than 22.
    const std::string host = "[127.0.0.1]:" + std::to_string(sshd.port());
};

TEST(SshConnector, OnlyEndpointRefusingEndsWithItsError)
{
    const scene_t scene;
    // Nothing listens on the port, so the connect fails with "Connection refused", reported
    // together with the endpoint.
    const unsigned short port = closed_port();
    const outcome_t outcome = connect({loopback(port)});
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(failure_text(outcome),
              "Connection to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused");
}

TEST(SshConnector, AServerThatStallsFailsTheSetUpWithinTheLimit)
{
    const scene_t scene;
    // Accepts and says nothing; says its version and then nothing; leaves
    // each connection open until the test ends.
    for (const std::string said : {"", "SSH-2.0-Stalling_1.0\r\n"}) {
        SCOPED_TRACE(said);
        boost::asio::io_context server_loop;
        boost::asio::ip::tcp::acceptor acceptor(server_loop, loopback(0));
        boost::asio::ip::tcp::socket held(server_loop);
        // A thread accepts one connection and sends `said`. The socket `held` stays open, so the
        // client can only wait.
        std::thread server([&] {
            acceptor.accept(held);
            boost::asio::write(held, boost::asio::buffer(said));
        });
        const unsigned short port = acceptor.local_endpoint().port();
        const auto started = std::chrono::steady_clock::now();
        // The 500 ms handshake limit must fail the set-up with timed_out.
        const outcome_t outcome =
            connect({loopback(port)}, [](oc_ssh_connector_t& c) { c.set_handshake_limit(std::chrono::milliseconds(500)); });
        const auto took = std::chrono::steady_clock::now() - started;
        // The thread is joined before the assertions, so it does not outlive the acceptor and the
        // socket.
        server.join();
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(failure_of<boost::system::system_error>(outcome).code(), boost::asio::error::timed_out);
        EXPECT_EQ(failure_text(outcome),
                  "SSH connection to 127.0.0.1:" + std::to_string(port) + " failed: Connection timed out");
        // Well under the 60-second default checked below, which shows that the limit set here was
        // the one used.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
    // The limit set above applied to that one connector; the class default stays 60 seconds.
    EXPECT_EQ(oc_ssh_connector_t::handshake_limit, std::chrono::seconds(60));
}

TEST(SshConnector, LogsInWithRsaAndDsaKeysAndRemembersTheHost)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    // VERBOSE makes the server log the public keys it accepts.
    const sshd_peer_t sshd("LogLevel VERBOSE\n");
    const test_user_t user;
    const scene_t scene;
    const std::string port = std::to_string(sshd.port());
    // A closed port placed first checks that a refused endpoint is skipped with a Debug line and
    // the next one is tried.
    const unsigned short refused = closed_port();

    for (const char* type : {"rsa", "dsa"}) {
        SCOPED_TRACE(type);
        scene.forget_log();
        // The key is made in the user's home and authorized there, and the connector is given the
        // private key explicitly.
        const std::string key = ox::ssh::test::make_key(user.home(), std::string("id_") + type, type);
        user.authorize(key + ".pub");
        const outcome_t outcome = connect({loopback(refused), loopback(sshd.port())}, [&](oc_ssh_connector_t& c) {
            c.set_user_name(user.name());
            c.set_identity_file(key);
        });
        ASSERT_FALSE(outcome.failure) << failure_text(outcome) << "\n" << sshd.log();
        EXPECT_TRUE(outcome.authenticated);
        EXPECT_TRUE(scene.logged("Debug: Connection to 127.0.0.1:" + std::to_string(refused)
                                 + " failed: Connection refused"));
        for (const std::string& line : {"Connected to 127.0.0.1:" + port,
                                       "SSH transport with 127.0.0.1:" + port + " established successfully",
                                       std::string("Trying auth method 'none'"),
                                       std::string("Trying auth method 'publickey'")})
            EXPECT_TRUE(scene.logged("Debug: " + line)) << line;
        // The server's log confirms that the public key was accepted.
        EXPECT_NE(sshd.log().find("Accepted publickey for " + user.name()), std::string::npos) << sshd.log();
    }
    // The first connection added the host, the second found it known.
    const std::string host = "[127.0.0.1]:" + port;
    const std::string known_hosts = scene.known_hosts();
    // The file holds a single line, the RSA host key, so the second login found the host known and
    // added nothing.
    EXPECT_EQ(known_hosts.rfind(host + " ssh-rsa AAAA", 0), 0u) << known_hosts;
    EXPECT_EQ(std::count(known_hosts.begin(), known_hosts.end(), '\n'), 1);
    // The log was cleared before the second login, so this checks that the known host caused no
    // Warning.
    EXPECT_FALSE(scene.logged_start("Warning: "));
}

TEST(SshConnector, KnownHostsTrustOnFirstUseHashedEntriesAndChangedKeys)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    // DEBUG1 makes the server log SSH2_MSG_NEWKEYS, which is used below as the mark of a finished
    // key exchange.
    const password_login_t login("LogLevel DEBUG1\n");
    const sshd_peer_t& sshd = login.sshd;
    const scene_t& scene = login.scene;
    const std::string& host = login.host;

    // The first login trusts the host on first use and adds it, with a Warning.
    ASSERT_FALSE(login.run().failure);
    EXPECT_TRUE(scene.logged_start("Warning: Permanently added '" + host + "' (ssh-rsa SHA256:")) << host;
    const std::string added = scene.known_hosts();
    EXPECT_EQ(added.rfind(host + " ssh-rsa ", 0), 0u) << added;

    // OpenSSH's own hashing of the file: the entry is still found.
    ox::ssh::test::run("ssh-keygen -q -H -f " + scene.home() + "/.ssh/known_hosts >/dev/null 2>&1");
    // The file now starts with "|1|", the hashed form that ssh-keygen -H writes.
    const std::string hashed = scene.known_hosts();
    ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;
    scene.forget_log();
    ASSERT_FALSE(login.run().failure);
    EXPECT_FALSE(scene.logged_start("Warning: "));
    // The hashed entry matched, so the file was not rewritten.
    EXPECT_EQ(scene.known_hosts(), hashed);

    // Another key for the host: refused before anything is sent under the new keys.
    const std::string other = ox::ssh::test::make_key(scene.home(), "other", "rsa");
    // Reads the type and the base64 blob of a freshly made key, to put under the host's name.
    std::ifstream public_key(other + ".pub");
    std::string type, blob;
    public_key >> type >> blob;
    std::ofstream(scene.home() + "/.ssh/known_hosts") << "# managed\n" << host << " ssh-rsa " << blob << "\n";
    // The server's log so far, so the check can look only at what the refused attempt adds.
    const std::string log_before = sshd.log();
    const outcome_t refused = login.run();
    ASSERT_TRUE(refused.failure);
    const auto failure = failure_of<cf_proto_exception_t>(refused);
    EXPECT_EQ(failure.code(), ox::EC_AUTH_FAILED);
    const std::string text = failure.what();
    EXPECT_NE(text.find("'" + host + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("ssh-rsa key"), std::string::npos) << text;
    EXPECT_NE(text.find("SHA256:"), std::string::npos) << text;
    EXPECT_NE(text.find("line 2"), std::string::npos) << text;
    // The earlier logins finished a key exchange, so the mark does appear at this log level.
    ASSERT_NE(log_before.find("SSH2_MSG_NEWKEYS received"), std::string::npos) << "the mark of a finished exchange";
    const std::string attempt_log = sshd.log().substr(log_before.size());
    // No new keys appear in this attempt: the host key was refused before the exchange finished.
    EXPECT_EQ(attempt_log.find("SSH2_MSG_NEWKEYS received"), std::string::npos) << attempt_log;
}

TEST(SshConnector, AHostKnownByItsDssKeyIsAskedForItAndARevokedKeyIsRefusedAsRevoked)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    const password_login_t login;
    const scene_t& scene = login.scene;
    const std::string& host = login.host;
    // Reads one of the server's host keys as "type blob".
    const auto host_key = [&](const std::string& name) {
        std::ifstream in(login.sshd.directory() + "/" + name + ".pub");
        std::string type, blob;
        in >> type >> blob;
        return type + " " + blob;
    };
    // Writes the file and returns its text for comparison.
    const auto known_hosts_file = [&](const std::string& text) {
        std::ofstream(scene.home() + "/.ssh/known_hosts") << text;
        return text;
    };

    // The server offers its RSA key first; the user accepted its DSA key.
    const std::string dss_only = known_hosts_file(host + " " + host_key("host_dsa") + "\n");
    // Only the DSA key is known. The login still succeeds with no Warning and the file is
    // unchanged, so the key that was checked was the DSA one the file holds.
    const outcome_t dss = login.run();
    ASSERT_FALSE(dss.failure) << failure_text(dss);
    EXPECT_FALSE(scene.logged_start("Warning: "));
    EXPECT_EQ(scene.known_hosts(), dss_only);

    // A revoked key says so: the only one, or the one of the type asked for.
    const struct {
        std::string file;
        std::string type;
    } revoked[] = {{"@revoked " + host + " " + host_key("host_rsa") + "\n", "ssh-rsa"},
                   {"@revoked " + host + " " + host_key("host_dsa") + "\n" + dss_only, "ssh-dss"}};
    for (const auto& [file, type] : revoked) {
        known_hosts_file(file);
        const outcome_t refused = login.run();
        ASSERT_TRUE(refused.failure) << file;
        const auto failure = failure_of<cf_proto_exception_t>(refused);
        EXPECT_EQ(failure.code(), ox::EC_AUTH_FAILED);
        const std::string text = failure.what();
        EXPECT_EQ(text.rfind("Host key verification failed: the " + type + " key of '" + host + "' SHA256:", 0), 0u)
            << text;
        EXPECT_THAT(text, testing::EndsWith(" is marked as revoked in '" + scene.home() + "/.ssh/known_hosts' line 1"));
    }
}

TEST(SshConnector, AFileThatCannotBeWrittenAndKeysOfForeignTypesCostOnlyWarnings)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    const password_login_t login;
    const scene_t& scene = login.scene;
    const std::string& host = login.host;

    // A home without ".ssh" where none can be made, as for "nobody".
    ::setenv("HOME", (scene.home() + "/nonexistent").c_str(), 1);
    // HOME now points to a directory that does not exist, so no known-hosts file can be written;
    // the login still succeeds, with a Warning.
    ASSERT_FALSE(login.run().failure);
    EXPECT_TRUE(scene.logged_start("Warning: Cannot remember the host key of '" + host + "' (ssh-rsa SHA256:"));
    ::setenv("HOME", scene.home().c_str(), 1);

    // The user keeps the file elsewhere, and OpenSSH recorded the host's
    // ed25519 and ECDSA keys there: the RSA key is a new type, added with a Warning.
    const std::string kept = scene.home() + "/kept_known_hosts";
    // Keys of two other types for the host, written to the file that known_hosts will link to.
    std::ofstream(kept) << host << " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGlvJw0kGYQmb6LxLnnCZwaR3w7YPbQE0qzjP1g6E/3D\n"
                        << host << " ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY=\n";
    // known_hosts is a symlink to the kept file.
    fs::create_symlink(kept, scene.home() + "/.ssh/known_hosts");
    scene.forget_log();
    ASSERT_FALSE(login.run().failure);
    // The Warning lists the other types in this order, not in the order they appear in the file.
    EXPECT_TRUE(scene.logged("Warning: The host '" + host + "' is known in '" + scene.home()
                             + "/.ssh/known_hosts' only with keys of other types (ecdsa-sha2-nistp256, "
                               "ssh-ed25519); its ssh-rsa key is new"));
    EXPECT_TRUE(scene.logged_start("Warning: Permanently added '" + host + "' (ssh-rsa SHA256:"));
    // Adding the host wrote through the link instead of replacing it.
    EXPECT_TRUE(fs::is_symlink(scene.home() + "/.ssh/known_hosts"));
    // The RSA line follows a newline, after the lines that were already there.
    EXPECT_NE(scene.known_hosts().find("\n" + host + " ssh-rsa AAAA"), std::string::npos) << scene.known_hosts();

    // Known now: no Warning.
    scene.forget_log();
    ASSERT_FALSE(login.run().failure);
    EXPECT_FALSE(scene.logged_start("Warning: "));
}

TEST(SshConnector, WithoutTerminalOnlyKeysAreTriedAndAWrongOneFails)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    // PAM and keyboard-interactive are enabled on the server, so only the missing terminal keeps
    // those methods from being tried.
    const sshd_peer_t sshd("UsePAM yes\nKbdInteractiveAuthentication yes\n");
    const test_user_t user;
    const scene_t scene;
    // id_rsa is a key the server does not know; id_dsa is not PEM.
    ox::ssh::test::make_key(scene.home() + "/.ssh", "id_rsa", "rsa");
    // An id_dsa in RFC4716 format produces a Warning instead of stopping the login. No identity
    // file is set below, so the keys in ~/.ssh are the ones found.
    const std::string not_pem = ox::ssh::test::make_key(scene.home() + "/.ssh", "id_dsa", "dsa", "RFC4716");

    const outcome_t outcome = connect({loopback(sshd.port())}, [&](oc_ssh_connector_t& c) {
        c.set_user_name(user.name());
    });
    ASSERT_TRUE(outcome.failure);
    const auto failure = failure_of<cf_proto_exception_t>(outcome);
    EXPECT_EQ(failure.code(), ox::EC_AUTH_FAILED);
    // With every method spent, the error says only that authentication failed.
    EXPECT_STREQ(failure.what(), "SSH authentication failed");
    // At least one Warning was logged, which the next check narrows to the id_dsa key that is not
    // PEM.
    EXPECT_TRUE(scene.logged_start("Warning: ")) << "the id_dsa that is not PEM";
    EXPECT_TRUE(std::any_of(scene.lines().begin(), scene.lines().end(), [&](const std::string& line) {
        return line == "Warning: Not a PEM private key: \"" + not_pem + "\"";
    }));
    EXPECT_TRUE(scene.logged("Warning: Cannot use password authentication: stdin is not a TTY"));
    EXPECT_TRUE(scene.logged("Warning: Cannot use keyboard interactive authentication: stdin is not a TTY"));
    // Exactly one public-key attempt is made, since the RFC4716 id_dsa is skipped with its
    // Warning.
    EXPECT_EQ(std::count(scene.lines().begin(), scene.lines().end(), "Debug: Trying auth method 'publickey'"), 1);
}

TEST(SshConnector, EncryptedIdentityEndsTheSetUpWithoutAPrompt)
{
    if (!sshd_peer_t::available())
        GTEST_SKIP() << "sshd runs only as root";
    const sshd_peer_t sshd;
    const test_user_t user;
    const scene_t scene;
    // A PEM RSA key protected by a pass phrase.
    const std::string key = ox::ssh::test::make_key(scene.home(), "enc", "rsa", "PEM", "pass phrase");
    const outcome_t outcome = connect({loopback(sshd.port())}, [&](oc_ssh_connector_t& c) {
        c.set_user_name(user.name());
        c.set_identity_file(key);
    });
    ASSERT_TRUE(outcome.failure);
    const auto failure = failure_of<boost::system::system_error>(outcome);
    // The key is refused with the connector's own error code, with no prompt for the pass phrase;
    // standard input is /dev/null in any case.
    EXPECT_EQ(failure.code(), ox::ssh::error_t::encrypted_private_key);
    EXPECT_STREQ(failure.what(), "Encrypted private key is not supported");
}

} // namespace
