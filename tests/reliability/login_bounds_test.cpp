// Logins against the real daemon on the system's own PAM stack (no wrapper:
// the service falls back to "other", which looks the user up through the
// system's NSS modules and checks the password hashed in /etc/shadow). Logins
// that no account can have (a user name of megabytes, a password of
// megabytes, a NUL, a control character (C0, DEL or C1) or a byte outside
// well-formed UTF-8 in any name or a NUL in the password, which PAM would
// write into the system log or cut short) are refused before PAM sees them,
// on the public socket and on the web console's link alike, also with a real
// user's right password, and what they sent is not held; real users made for
// the test log in as PAM and the administrator group decide; the web
// console's refusals are logged once per kind. Clients run as other users and
// the test adds users, so it needs root.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "login_request.h"
#include "next_message.h"
#include "tests/support/scoped_euid.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_until.h"
#include "vadodor_admin_ipc.pb.h"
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

    // Sets options of the daemon through its admin socket, `tree` an option
    // tree in text format.
    void set_options(const std::string& tree)
    {
        ipc_test_client_t admin(daemon_->admin_socket());
        ox::Admin2VadodorMessage request;
        request.set_tag(ox::Admin2VadodorMessage::SET_LEXMAP_REQUEST);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(tree, request.mutable_lexmap())) << tree;
        admin.send(request);
        std::optional<ox::Vadodor2AdminMessage> set = next_message<ox::Vadodor2AdminMessage>(admin);
        ASSERT_TRUE(set && !set->has_error()) << (set ? set->ShortDebugString() : "no answer");
    }

    // A client of the public socket connected as `uid`: the daemon takes a
    // peer's credentials as they were when it connected.
    std::unique_ptr<ipc_test_client_t> client_as(uid_t uid)
    {
        scoped_euid_t as_user(uid);
        return std::make_unique<ipc_test_client_t>(daemon_->public_socket());
    }

    std::unique_ptr<ipc_test_client_t> nobody_client() { return client_as(nobody); }

    // The answer to the login, an empty message without one.
    public_out answer(ipc_test_client_t& client)
    {
        std::optional<public_out> reply = next_message<public_out>(client, std::chrono::seconds(10));
        if (!reply)
            return public_out();
        EXPECT_EQ(reply->tag(), public_out::AUTH_RESPONSE);
        return *reply;
    }

    // The error code of the answer to the login; -1 without an answer.
    int refusal(ipc_test_client_t& client)
    {
        const public_out reply = answer(client);
        return reply.has_tag() ? reply.error().code() : -1;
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
        {"a name with the byte 0x9B", "root\x9b" "31m", "x"},
        {"a name with U+0085", "root\u0085forged", "x"},
        {"a name with the byte 0xFF", "root\xff", "x"},
        {"a name with an overlong slash", "root\xc0\xaf", "x"},
        {"a name with a surrogate", "root\xed\xa0\x80", "x"},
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

// One user's connections each send a login of 8 MiB at once, in three waves
// whose connections all stay open: every one is answered at once, and the
// daemon keeps none of them. While a wave is read its logins may all be in
// memory at once, and the allocator may keep that memory for reuse as it
// likes, but three waves together leave less than one wave sent; kept logins
// would be three times as much.
TEST_F(login_bounds_test, logins_out_of_bounds_are_not_held_while_others_wait)
{
    start_daemon();
    const long before = daemon_->resident_kib();
    constexpr int logins_a_wave = 8;
    constexpr std::size_t login_size = 8 * mib;
    std::vector<std::unique_ptr<ipc_test_client_t>> clients;
    for (int wave = 0; wave < 3; ++wave) {
        const std::size_t first = clients.size();
        for (int i = 0; i < logins_a_wave; ++i) {
            clients.push_back(nobody_client());
            clients.back()->send(login_request(std::string(login_size, 'a'), "x"));
        }
        for (std::size_t i = first; i < clients.size(); ++i)
            EXPECT_EQ(refusal(*clients[i]), ox::EC_INVALID_ARGUMENT) << "wave " << wave;
    }
    EXPECT_LT(daemon_->resident_kib() - before, static_cast<long>(logins_a_wave * login_size / 1024))
        << "KiB before: " << before;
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

// The fields of a login that PAM's modules write into the system log, with
// what a hostile local user puts there to forge log lines.
const struct {
    const char* what;
    void (*forge)(ox::AuthOptions& login);
} forged_logins[] = {
    {"a host with a forged line", [](ox::AuthOptions& login) { login.set_host("evil\nFORGED: host\x1b[2J"); }},
    {"a host with a NUL", [](ox::AuthOptions& login) { login.set_host(std::string("evil\0cut", 8)); }},
    {"a terminal with a forged line",
     [](ox::AuthOptions& login) { login.set_ttyname("pts/9\nFORGED tty\x1b]0;t\a"); }},
    {"an X display with an escape", [](ox::AuthOptions& login) { login.set_xdisplay(":0\x1b[2J"); }},
    {"an X display with DEL", [](ox::AuthOptions& login) { login.set_xdisplay(":0\x7f"); }},
    {"a host with the byte 0x9B", [](ox::AuthOptions& login) { login.set_host("evil\x9b" "2J\x9b" "31mHOST"); }},
    {"a host with U+009B", [](ox::AuthOptions& login) { login.set_host("evil\u009b" "2JHOST"); }},
    {"a terminal with U+0085", [](ox::AuthOptions& login) { login.set_ttyname("pts/9\u0085FORGED tty"); }},
    {"an X display with the byte 0xFF", [](ox::AuthOptions& login) { login.set_xdisplay(":0\xff"); }},
    {"a host with an overlong escape", [](ox::AuthOptions& login) { login.set_host("evil\xc0\x9b"); }},
    {"a terminal with a surrogate", [](ox::AuthOptions& login) { login.set_ttyname("pts/9\xed\xb0\x80"); }},
    {"a password with a NUL",
     [](ox::AuthOptions& login) { login.mutable_password()->append(std::string("\0anything", 9)); }},
};

// The system's own PAM stack checks the hashed password, then the daemon the
// administrator group: the right password earns a member of the group a token
// and another user 48, a wrong one 47. Also in a sanitized build, whose
// interceptor of crypt_r must find the real one when pam_unix loads it late.
TEST_F(login_bounds_test, real_users_log_in_by_their_hashed_passwords)
{
    const test_user_t admin, other;
    start_daemon();
    set_options("option { key: 'Root' map { option { key: 'AdminGroup' value { item: '" + admin.name() + "' } } } }");
    const struct {
        const char* what;
        const test_user_t& user;
        std::string password;
        int code;
    } cases[] = {
        {"an administrator", admin, admin.password(), ox::EC_OK},
        {"another user", other, other.password(), ox::EC_NOT_AUTHORIZED},
        {"a wrong password", admin, other.password(), ox::EC_AUTH_FAILED},
    };
    // A user of its own for each client: a refusal pauses its user's logins.
    uid_t uid = 50000;
    for (const auto& [what, user, password, code] : cases) {
        auto client = client_as(++uid);
        client->send(login_request(user.name(), password));
        const public_out reply = answer(*client);
        ASSERT_TRUE(reply.has_tag()) << what << "\n" << daemon_->log();
        EXPECT_EQ(reply.error().code(), code) << what;
        EXPECT_EQ(reply.token().size(), code == ox::EC_OK ? 32u : 0u) << what;
    }
    EXPECT_TRUE(daemon_->logged("User \"" + admin.name() + "\" has been successfully authenticated and authorized"));
    EXPECT_EQ(daemon_->stop(), 0);
}

// A hostile local user who knows an administrator's password cannot write
// lines into the system log through PAM, nor pass a longer password.
TEST_F(login_bounds_test, a_right_password_with_a_forbidden_byte_earns_no_token)
{
    const test_user_t admin;
    start_daemon();
    set_options("option { key: 'Root' map { option { key: 'AdminGroup' value { item: '" + admin.name() + "' } } } }");
    for (const auto& [what, forge] : forged_logins) {
        auto client = nobody_client();
        ox::Public2VadodorMessage request = login_request(admin.name(), admin.password());
        forge(*request.mutable_auth());
        client->send(request);
        const public_out reply = answer(*client);
        EXPECT_EQ(reply.error().code(), ox::EC_INVALID_ARGUMENT) << what;
        EXPECT_FALSE(reply.has_token()) << what;
    }
    EXPECT_EQ(daemon_->count("successfully authenticated"), 0u) << daemon_->log();
    // The same login without the forged bytes passes.
    auto client = nobody_client();
    client->send(login_request(admin.name(), admin.password()));
    EXPECT_EQ(answer(*client).token().size(), 32u) << daemon_->log();
    EXPECT_EQ(daemon_->stop(), 0);
}

// The web console passes on what its web users type: the same logins are
// refused on its link.
TEST_F(login_bounds_test, the_web_console_s_forged_logins_earn_no_token)
{
    const test_user_t admin;
    std::string script = "config";
    for (const auto& [what, forge] : forged_logins) {
        ox::AuthOptions login;
        login.set_user(admin.name());
        login.set_password(admin.password());
        forge(login);
        std::string text;
        google::protobuf::TextFormat::Printer printer;
        printer.SetSingleLineMode(true);
        ASSERT_TRUE(printer.PrintToString(login, &text));
        // A semicolon ends a step of the script; it is only ever in a string.
        for (std::size_t at; (at = text.find(';')) != std::string::npos;)
            text.replace(at, 1, "\\073");
        script += ";login-as:" + text;
    }
    // The console starts once its user is an administrator.
    start_daemon({{"HTTPD", "Start = No\nRunAsUser = root\n"}}, script);
    set_options("option { key: 'Root' map { option { key: 'AdminGroup' value { item: '" + admin.name()
                + "' } } } } option { key: 'HTTPD' map { option { key: 'Start' value { item: 'Yes' } } } }");
    ASSERT_TRUE(wait_until([&] {
        return daemon_->count("AUTH_RESPONSE error { code: EC_INVALID_ARGUMENT") == std::size(forged_logins);
    })) << daemon_->log();
    EXPECT_EQ(daemon_->count("AUTH_RESPONSE token"), 0u) << daemon_->log();
    EXPECT_EQ(daemon_->count("successfully authenticated"), 0u) << daemon_->log();
    EXPECT_EQ(daemon_->stop(), 0);
}

// A web user who sends logins faster than they are answered: each refusal
// is counted, and the kind is logged once.
TEST_F(login_bounds_test, the_web_console_s_refusals_are_logged_once_per_kind)
{
    start_daemon({{"HTTPD", "Start = Yes\nRunAsUser = root\n"}}, "config;logins:1000");
    ASSERT_TRUE(daemon_->logged("999 x AUTH_RESPONSE error { code: EC_ALREADY_IN_PROGRESS")) << daemon_->log();
    ASSERT_TRUE(daemon_->logged("1 x AUTH_RESPONSE error { code: EC_AUTH_FAILED")) << daemon_->log();
    ASSERT_EQ(daemon_->stop(), 0);
    EXPECT_EQ(daemon_->count(": Operation is already in progress"), 2u) << daemon_->log();
    EXPECT_EQ(daemon_->count(": AUTH_REQUEST: Operation is already in progress (repeated 998 times)"), 1u);
    EXPECT_EQ(daemon_->count(": Authentication failed"), 1u) << daemon_->log();
}

} // namespace
