// Logins that no account can have, against the real daemon on the system's
// own PAM stack (no wrapper: the service falls back to "other", which looks
// the user up through the system's NSS modules): a user name of megabytes,
// one with a control character, a password of megabytes. They are refused
// before PAM sees them, on the public socket and on the web console's link
// alike, and what they sent is not held. Clients run as the user nobody, so
// the test needs root.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "login_request.h"
#include "next_message.h"
#include "tests/support/wait_until.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using public_out = ox::Vadodor2PublicMessage;

constexpr uid_t nobody = 65534;
constexpr std::size_t mib = 1024 * 1024;

class login_bounds_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running clients as another user needs root";
    }

    void start_daemon(const std::map<std::string, std::string>& components = {}, const std::string& script = "")
    {
        daemon_ = std::make_unique<live_daemon_t>(components, script);
        fs::permissions(daemon_->path(""), fs::perms::others_exec, fs::perm_options::add);
    }

    // A client of the public socket connected as nobody: the daemon takes a
    // peer's credentials as they were when it connected.
    std::unique_ptr<ipc_test_client_t> nobody_client()
    {
        EXPECT_EQ(::seteuid(nobody), 0);
        auto client = std::make_unique<ipc_test_client_t>(daemon_->public_socket());
        EXPECT_EQ(::seteuid(0), 0);
        return client;
    }

    // The error code of the answer to the login; -1 without an answer.
    int refusal(ipc_test_client_t& client)
    {
        std::optional<public_out> reply = next_message<public_out>(client, std::chrono::seconds(10));
        if (!reply)
            return -1;
        EXPECT_EQ(reply->tag(), public_out::AUTH_RESPONSE);
        return reply->error().code();
    }

    std::unique_ptr<live_daemon_t> daemon_;
};

TEST_F(login_bounds_test, a_login_out_of_bounds_never_reaches_pam)
{
    start_daemon();
    const struct {
        const char* what;
        std::string user;
        std::string password;
    } cases[] = {
        {"a name of 5 MiB", std::string(5 * mib, 'a'), "x"},
        {"a name of 257 bytes", std::string(257, 'a'), "x"},
        {"a name with a line feed", "root\nforged", "x"},
        {"a name with an escape", "root\x1b[31m", "x"},
        {"a name with DEL", "root\x7f", "x"},
        {"a password of 4097 bytes", "root", std::string(4097, 'p')},
    };
    for (const auto& [what, user, password] : cases) {
        auto client = nobody_client();
        client->send(login_request(user, password));
        EXPECT_EQ(refusal(*client), ox::EC_INVALID_ARGUMENT) << what;
        ASSERT_FALSE(has_ended(daemon_->pid())) << what << "\n" << daemon_->log();
    }
    // Within the bounds PAM decides, and refuses an account that does not exist.
    auto client = nobody_client();
    client->send(login_request(std::string(256, 'a'), std::string(4096, 'p')));
    EXPECT_EQ(refusal(*client), ox::EC_AUTH_FAILED);
    EXPECT_EQ(daemon_->stop(), 0);
}

// One user's connections each send a login of 8 MiB at once: every one is
// answered at once, and the daemon keeps none of them.
TEST_F(login_bounds_test, logins_out_of_bounds_are_not_held_while_others_wait)
{
    start_daemon();
    const long before = daemon_->resident_kib();
    std::vector<std::unique_ptr<ipc_test_client_t>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(nobody_client());
        clients.back()->send(login_request(std::string(8 * mib, 'a'), "x"));
    }
    for (auto& client : clients)
        EXPECT_EQ(refusal(*client), ox::EC_INVALID_ARGUMENT);
    EXPECT_LT(daemon_->resident_kib() - before, 24 * 1024) << "KiB before: " << before;
    EXPECT_EQ(daemon_->stop(), 0);
}

// The web console passes on what remote users type.
TEST_F(login_bounds_test, the_web_console_s_logins_have_the_same_bounds)
{
    start_daemon({{"HTTPD", "Start = Yes\nRunAsUser = root\n"}}, "config;login:5242880;login:257;login:256");
    for (const char* answer : {"AUTH_RESPONSE error { code: EC_INVALID_ARGUMENT",
                               "AUTH_RESPONSE error { code: EC_AUTH_FAILED"})
        EXPECT_TRUE(daemon_->logged(answer)) << answer << "\n" << daemon_->log();
    EXPECT_EQ(daemon_->count("AUTH_RESPONSE error { code: EC_INVALID_ARGUMENT"), 2u);
    EXPECT_FALSE(has_ended(daemon_->pid()));
    EXPECT_EQ(daemon_->stop(), 0);
}

} // namespace
