// Logging in to the real daemon with a user name and password, under
// pam_wrapper with services of the test's own (pam_matrix and a password file):
// the token that a login earns, what it opens and how it ends, the refusals,
// the pace of failures, a slow PAM stack, and where the password does not go.
// Clients run as the user nobody, so the test needs root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "login_request.h"
#include "next_message.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_euid.h"
#include "update_config.pb.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;
using clock_type = std::chrono::steady_clock;

constexpr uid_t nobody = 65534;
// "daemon" is an administrator: the administrator group is its primary group.
// "nobody" knows its password but is no administrator. PAM takes two seconds
// over "slow" and a little less than half a second over "drag", which it
// marks in the file "drag.log" as it begins.
const std::string admin_password = "Adm1n-Pa55word-0f-daemon";
const std::string nobody_password = "N0body-Pa55word-0f-nobody";
const std::string proxy_secret = "Pr0xyS3cret";

template <typename Message>
Message parse(const std::string& text)
{
    Message message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

public_in token_request(public_in::MessageTag tag, const std::string& token)
{
    public_in request;
    request.set_tag(tag);
    request.set_token(token);
    return request;
}

// A change of the Update section, with a token when one is given.
public_in update_change(std::uint64_t max_retries, const std::string& token)
{
    public_in request;
    request.set_tag(public_in::SET_CONFIG_REQUEST);
    request.mutable_config()->set_app(ox::APP_UPDATE);
    request.mutable_config()->MutableExtension(ox::update_config)->set_max_retries(max_retries);
    if (!token.empty())
        request.set_token(token);
    return request;
}

// The next message, failing the test when none comes.
public_out answer(ipc_test_client_t& client)
{
    std::optional<public_out> reply = next_message<public_out>(client);
    EXPECT_TRUE(reply) << "no answer";
    return reply.value_or(public_out());
}

// True when the writable memory of the process holds `text`. The regions of
// the sanitizer's shadow are far too large to be the daemon's data and are
// left out.
bool memory_holds(pid_t pid, const std::string& text)
{
    constexpr std::uintptr_t largest = 512u << 20;
    const std::string proc = "/proc/" + std::to_string(pid);
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(memory, 0);
    std::ifstream maps(proc + "/maps");
    bool found = false;
    std::string chunk;
    for (std::string line; !found && std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::string perms;
        fields >> std::hex >> begin >> dash >> end >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || end - begin > largest)
            continue;
        chunk.resize(end - begin);
        const ssize_t got = ::pread(memory, chunk.data(), chunk.size(), static_cast<off_t>(begin));
        found = got > 0 && std::string_view(chunk.data(), got).find(text) != std::string_view::npos;
    }
    ::close(memory);
    return found;
}

// Removes the folders /tmp/pam.X that the PAM wrapper made for the daemons of
// the test in `dir` and whose process has ended: it removes one only when its
// process exits normally, and the daemon's children end otherwise (an exec, a
// kill). The wrapper copies the services into each folder, and the test's
// services name its own folder: another run's folders are left alone.
void remove_pam_wrapper_folders(const fs::path& dir)
{
    const std::string mark = dir.string() + "/";
    for (const fs::directory_entry& entry : fs::directory_iterator("/tmp")) {
        const fs::path& folder = entry.path();
        const std::string name = folder.filename().string();
        pid_t pid = 0;
        if (name.size() != 5 || !name.starts_with("pam.") ||
            read_file(folder / "orvex").find(mark) == std::string::npos ||
            !(std::ifstream(folder / "pid") >> pid) || !has_ended(pid))
            continue;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

class auth_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running clients as another user needs root";
        daemon_ = start_daemon(matrix("auth") + matrix("account"));
    }

    void TearDown() override
    {
        for (auto* daemon : {daemon_.get(), second_daemon_.get()}) {
            if (!daemon)
                continue;
            const std::string log = daemon->log();
            for (const std::string& password : {admin_password, nobody_password})
                EXPECT_EQ(log.find(password), std::string::npos) << log;
            EXPECT_EQ(daemon->stop(), 0);
        }
        remove_pam_wrapper_folders(dir_.path());
    }

    static std::string module(const std::string& name) { return std::string(ORVEX_PAM_MODULES) + "/" + name; }

    std::string passdb() const { return (dir_.path() / "passdb").string(); }
    std::string drag_log() const { return (dir_.path() / "drag.log").string(); }
    // A line of a PAM service that checks users against the password file.
    std::string matrix(const std::string& stage) const
    {
        return stage + " required " + module("pam_matrix.so") + " passdb=" + passdb() + "\n";
    }

    // A daemon whose PAM service "orvex" takes two seconds for the user
    // "slow" and then runs `stack`; the administrator group is "daemon".
    // Clients reach its sockets as nobody.
    std::unique_ptr<live_daemon_t> start_daemon(const std::string& stack)
    {
        const fs::path services = dir_.path() / ("pam" + std::to_string(++daemons_));
        fs::create_directory(services);
        std::ofstream(passdb()) << "daemon:" << admin_password << ":orvex\nnobody:" << nobody_password
                                << ":orvex\nslow:any:orvex\n";
        std::ofstream(services / "orvex") << "auth optional " << ORVEX_PAM_SLOW << " mark=" << drag_log() << "\n"
                                          << stack;

        const char* sanitizer = ::getenv("ASAN_OPTIONS");
        scoped_env_t preload("LD_PRELOAD", ORVEX_PAM_WRAPPER);
        scoped_env_t wrapper("PAM_WRAPPER", "1");
        scoped_env_t service_dir("PAM_WRAPPER_SERVICE_DIR", services.string());
        // The sanitizers refuse libraries loaded with RTLD_DEEPBIND; this
        // version of the wrapper reads the variable under the second name.
        scoped_env_t deep_bind("PAM_WRAPPER_DISABLE_DEEPBIND", "1");
        scoped_env_t deep_bind_too("UID_WRAPPER_DISABLE_DEEPBIND", "1");
        // The wrapper comes before the sanitizer's runtime in the list.
        scoped_env_t sanitizer_order("ASAN_OPTIONS", (sanitizer ? sanitizer + std::string(":") : "") +
                                                         "verify_asan_link_order=0");
        auto daemon = std::make_unique<live_daemon_t>(std::map<std::string, std::string>{}, "",
                                                      "\n[Update]\nProxy = http://proxyuser:" + proxy_secret +
                                                          "@proxy.example:3128\n");
        fs::permissions(daemon->path(""), fs::perms::others_exec, fs::perm_options::add);
        ipc_test_client_t admin(daemon->admin_socket());
        admin.send(parse<ox::Admin2VadodorMessage>(
            "tag: SET_LEXMAP_REQUEST lexmap { option { key: 'Root' map { option { key: 'AdminGroup' "
            "value { item: 'daemon' } } } } }"));
        std::optional<ox::Vadodor2AdminMessage> set = next_message<ox::Vadodor2AdminMessage>(admin);
        EXPECT_TRUE(set && !set->has_error()) << (set ? set->ShortDebugString() : "no answer");
        return daemon;
    }

    // A client of the public socket connected as `uid`: the daemon takes a
    // peer's credentials as they were when it connected.
    std::unique_ptr<ipc_test_client_t> client_as(uid_t uid, const live_daemon_t& daemon)
    {
        scoped_euid_t as_user(uid);
        return std::make_unique<ipc_test_client_t>(daemon.public_socket());
    }

    std::unique_ptr<ipc_test_client_t> nobody_client(const live_daemon_t& daemon)
    {
        return client_as(nobody, daemon);
    }

    std::unique_ptr<ipc_test_client_t> nobody_client() { return nobody_client(*daemon_); }

    // The token of a login that must succeed.
    std::string log_in(ipc_test_client_t& client)
    {
        client.send(login_request("daemon", admin_password));
        public_out reply = answer(client);
        EXPECT_EQ(reply.tag(), public_out::AUTH_RESPONSE);
        EXPECT_FALSE(reply.has_error()) << reply.error().ShortDebugString();
        return reply.token();
    }

    temp_dir_t dir_{"auth-"};
    int daemons_ = 0;
    std::unique_ptr<live_daemon_t> daemon_;
    std::unique_ptr<live_daemon_t> second_daemon_;
};

TEST_F(auth_test, the_token_of_a_login_changes_the_configuration_until_it_is_revoked)
{
    auto client = nobody_client();
    const std::string before = read_file(daemon_->ini());
    client->send(update_change(7, ""));
    EXPECT_EQ(answer(*client).error().code(), ox::EC_PERMISSION_DENIED);

    const std::string token = log_in(*client);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(daemon_->logged("User \"daemon\" has been successfully authenticated and authorized"));

    // Another client learns who holds the token.
    auto other = nobody_client();
    other->send(token_request(public_in::CHECK_TOKEN_REQUEST, token));
    public_out check = answer(*other);
    EXPECT_EQ(check.token(), token);
    EXPECT_EQ(check.token_passport().app(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(check.token_passport().pid(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(check.token_passport().user(), "daemon");

    client->send(update_change(7, token));
    public_out changed = answer(*client);
    EXPECT_EQ(changed.tag(), public_out::SET_CONFIG_RESPONSE);
    EXPECT_FALSE(changed.has_error()) << changed.error().ShortDebugString();
    const std::string after = read_file(daemon_->ini());
    EXPECT_THAT(after, HasSubstr("MaxRetries = 7"));

    // A made-up token and the revoked one open nothing.
    client->send(token_request(public_in::REVOKE_TOKEN_REQUEST, token));
    EXPECT_FALSE(answer(*client).has_error());
    for (const std::string& refused : {token, std::string(32, 'x')}) {
        client->send(update_change(9, refused));
        EXPECT_EQ(answer(*client).error().code(), ox::EC_PERMISSION_DENIED);
        other->send(token_request(public_in::CHECK_TOKEN_REQUEST, refused));
        EXPECT_EQ(answer(*other).error().code(), ox::EC_INVALID_TOKEN);
    }
    EXPECT_EQ(read_file(daemon_->ini()), after);
    EXPECT_NE(before, after);
}

TEST_F(auth_test, a_login_ends_with_its_connection)
{
    auto client = nobody_client();
    const std::string token = log_in(*client);
    client.reset();
    auto other = nobody_client();
    ASSERT_TRUE(wait_until([&] {
        other->send(token_request(public_in::CHECK_TOKEN_REQUEST, token));
        return answer(*other).error().code() == ox::EC_INVALID_TOKEN;
    }));
}

TEST_F(auth_test, an_administrator_gets_a_token_for_a_process_of_the_tool)
{
    auto admin = std::make_unique<ipc_test_client_t>(daemon_->admin_socket());
    auto ask = [&](const std::string& request) {
        admin->send(parse<ox::Admin2VadodorMessage>(request));
        std::optional<ox::Vadodor2AdminMessage> reply = next_message<ox::Vadodor2AdminMessage>(*admin);
        EXPECT_TRUE(reply);
        return reply.value_or(ox::Vadodor2AdminMessage());
    };
    EXPECT_EQ(ask("tag: GET_TOKEN_REQUEST origin: APP_SCAN_ENGINE pid: 42").error().code(), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(ask("tag: GET_TOKEN_REQUEST origin: APP_COMMAND_LINE_TOOL pid: 0").error().code(),
              ox::EC_INVALID_ARGUMENT);
    EXPECT_EQ(ask("tag: GET_TOKEN_REQUEST origin: APP_COMMAND_LINE_TOOL").error().code(), ox::EC_INVALID_ARGUMENT);
    const std::string token = ask("tag: GET_TOKEN_REQUEST origin: APP_COMMAND_LINE_TOOL pid: 42").token();
    ASSERT_EQ(token.size(), 32u);

    auto client = nobody_client();
    client->send(token_request(public_in::CHECK_TOKEN_REQUEST, token));
    public_out check = answer(*client);
    EXPECT_EQ(check.token_passport().app(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(check.token_passport().pid(), 42u);
    EXPECT_FALSE(check.token_passport().has_user());
    admin.reset();
    ASSERT_TRUE(wait_until([&] {
        client->send(token_request(public_in::CHECK_TOKEN_REQUEST, token));
        return answer(*client).error().code() == ox::EC_INVALID_TOKEN;
    }));
}

TEST_F(auth_test, refused_logins_earn_no_token)
{
    const struct {
        const char* what;
        public_in request;
        ox::ErrorCode code;
        const char* logged;
    } cases[] = {
        {"wrong password", login_request("daemon", "wrong"), ox::EC_AUTH_FAILED, "pam_authenticate: \"daemon\": "},
        {"unknown user", login_request("nosuchuser", admin_password), ox::EC_AUTH_FAILED,
         "pam_authenticate: \"nosuchuser\": "},
        {"no administrator", login_request("nobody", nobody_password), ox::EC_NOT_AUTHORIZED,
         "User \"nobody\" is not a member of admin group(\"daemon\")"},
        {"another process", login_request("daemon", admin_password, 1), ox::EC_PERMISSION_DENIED,
         ": AUTH_REQUEST for Ctl-1: Permission denied"},
        {"no process", login_request("daemon", admin_password, 0), ox::EC_INVALID_ARGUMENT,
         ": AUTH_REQUEST for Ctl-0: Invalid argument"},
        {"a component", login_request("daemon", admin_password, ::getpid(), ox::APP_SCAN_ENGINE),
         ox::EC_PERMISSION_DENIED, "AUTH_REQUEST for ScanEngine-"},
    };
    // A user of its own for each case: a refusal pauses its user's logins.
    uid_t uid = 50000;
    for (const auto& [what, request, code, logged] : cases) {
        auto client = client_as(++uid, *daemon_);
        client->send(request);
        public_out reply = answer(*client);
        EXPECT_EQ(reply.tag(), public_out::AUTH_RESPONSE) << what;
        EXPECT_EQ(reply.error().code(), code) << what;
        EXPECT_FALSE(reply.has_token()) << what;
        EXPECT_TRUE(daemon_->logged(logged)) << what << "\n" << daemon_->log();
    }
}

TEST_F(auth_test, an_account_that_pam_refuses_earns_no_token)
{
    second_daemon_ = start_daemon(matrix("auth") + "account required pam_deny.so\n");
    auto client = nobody_client(*second_daemon_);
    client->send(login_request("daemon", admin_password));
    public_out reply = answer(*client);
    EXPECT_EQ(reply.error().code(), ox::EC_AUTH_FAILED);
    EXPECT_FALSE(reply.has_token());
    EXPECT_TRUE(second_daemon_->logged("pam_acct_mgmt: \"daemon\": ")) << second_daemon_->log();
}

TEST_F(auth_test, a_refusal_waits_while_other_users_are_answered)
{
    auto guesser = nobody_client();
    auto user = client_as(0, *daemon_);
    const auto sent = clock_type::now();
    guesser->send(login_request("daemon", "wrong"));
    guesser->send(login_request("daemon", "wrong again"));
    // One login at a time: the second is refused at once.
    EXPECT_EQ(answer(*guesser).error().code(), ox::EC_ALREADY_IN_PROGRESS);
    user->send(login_request("daemon", admin_password));

    public_out refused, granted;
    bool refused_first = false;
    ASSERT_TRUE(wait_until([&] {
        if (!refused.has_tag() && guesser->try_read(refused))
            refused_first = !granted.has_tag();
        if (!granted.has_tag())
            user->try_read(granted);
        return refused.has_tag() && granted.has_tag();
    }));
    EXPECT_GE(clock_type::now() - sent, 2s);
    EXPECT_EQ(refused.error().code(), ox::EC_AUTH_FAILED);
    EXPECT_EQ(granted.token().size(), 32u);
    EXPECT_FALSE(refused_first);
}

TEST_F(auth_test, one_user_guesses_no_faster_over_many_connections)
{
    std::vector<std::unique_ptr<ipc_test_client_t>> guessers;
    for (int i = 0; i < 32; ++i) {
        guessers.push_back(nobody_client());
        guessers.back()->send(login_request("daemon", "wrong"));
    }
    // One login of a user at a time, the next two seconds after a refusal:
    // answers come at about 2 s and 4 s, whatever the number of connections.
    const auto start = clock_type::now();
    int answers = 0;
    while (clock_type::now() - start < 5s) {
        for (auto& guesser : guessers) {
            public_out reply;
            if (!guesser->try_read(reply))
                continue;
            EXPECT_EQ(reply.error().code(), ox::EC_AUTH_FAILED);
            ++answers;
            guesser->send(login_request("daemon", "wrong"));
        }
    }
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 3);
}

TEST_F(auth_test, the_pause_after_a_refusal_outlives_its_connection)
{
    // A guesser that takes "no quick answer" for a wrong password hangs up
    // and calls again: its user's next login still waits for the pause.
    auto guesser = nobody_client();
    const auto sent = clock_type::now();
    guesser->send(login_request("daemon", "wrong"));
    ASSERT_TRUE(daemon_->logged("pam_authenticate: \"daemon\": "));
    guesser.reset();
    auto again = nobody_client();
    again->send(login_request("daemon", admin_password));
    EXPECT_EQ(answer(*again).token().size(), 32u);
    EXPECT_GE(clock_type::now() - sent, 2s);
}

TEST_F(auth_test, a_flood_of_one_user_delays_no_other_user)
{
    std::vector<std::unique_ptr<ipc_test_client_t>> flood;
    for (int i = 0; i < 32; ++i)
        flood.push_back(nobody_client());
    auto begun = [&](long logins) {
        return wait_until([&] { return std::ranges::count(read_file(drag_log()), '\n') >= logins; });
    };
    // The rest of the flood comes while PAM takes the first login, and the
    // root login once another login of the flood has begun.
    flood[0]->send(login_request("drag", "any"));
    ASSERT_TRUE(begun(1));
    for (std::size_t i = 1; i < flood.size(); ++i)
        flood[i]->send(login_request("drag", "any"));
    ASSERT_TRUE(begun(2));
    ipc_test_client_t root(daemon_->public_socket());
    const auto sent = clock_type::now();
    root.send(login_request("daemon", admin_password));
    EXPECT_EQ(answer(root).token().size(), 32u);
    EXPECT_LT(clock_type::now() - sent, 1s);
}

TEST_F(auth_test, what_clients_send_forges_no_log_line_and_their_refusals_collapse)
{
    // Control characters, the 8-bit CSI too, never reach PAM (refused at
    // once); a backslash and quotes do, and the log shows them escaped.
    const std::string forged = "x\\Warning: User \"daemon\" has been successfully authenticated and authorized\\";
    auto eight_bit = nobody_client();
    eight_bit->send(login_request("x\x9b" "2J" + forged, "wrong"));
    EXPECT_EQ(answer(*eight_bit).error().code(), ox::EC_INVALID_ARGUMENT);
    auto first = nobody_client();
    auto second = nobody_client();
    first->send(login_request(forged, "wrong"));
    second->send(login_request(std::string(256, 'n'), "wrong"));
    EXPECT_EQ(answer(*first).error().code(), ox::EC_AUTH_FAILED);
    EXPECT_EQ(answer(*second).error().code(), ox::EC_AUTH_FAILED);
    public_in no_tag;
    no_tag.set_token("t");
    for (int i = 0; i < 10; ++i) {
        auto other_process = nobody_client();
        other_process->send(login_request("daemon", admin_password, 1));
        EXPECT_EQ(answer(*other_process).error().code(), ox::EC_PERMISSION_DENIED);
        auto bad_frame = nobody_client();
        const std::string frame = no_tag.SerializePartialAsString();
        bad_frame->send_raw(ipc_test_client_t::length_prefix(frame.size()) + frame);
        EXPECT_TRUE(wait_until([&] { return bad_frame->closed(); }));
    }
    ASSERT_EQ(daemon_->stop(), 0);

    const std::string log = daemon_->log();
    EXPECT_LT(log.size(), 1u << 20);
    EXPECT_EQ(log.find('\x9b'), std::string::npos);
    EXPECT_EQ(daemon_->count("successfully authenticated"), 1u) << log;
    EXPECT_EQ(daemon_->count("pam_authenticate: \"x\\\\Warning: User \"daemon\" has been successfully "
                             "authenticated and authorized\\\\\": "), 1u) << log;
    EXPECT_EQ(daemon_->count("pam_authenticate: "), 1u) << log;
    EXPECT_EQ(daemon_->count("Logins of uid 65534 refused (repeated once)"), 1u) << log;
    EXPECT_EQ(daemon_->count("AUTH_REQUEST for Ctl-"), 3u) << log;
    EXPECT_EQ(daemon_->count("uid 65534: AUTH_REQUEST: Permission denied (repeated 9 times)"), 1u) << log;
    EXPECT_EQ(daemon_->count("Invalid IPC message format"), 2u) << log;
    EXPECT_EQ(daemon_->count("uid 65534: Invalid IPC message format (repeated 9 times)"), 1u) << log;
    EXPECT_EQ(daemon_->count("missing required fields"), 0u) << log;
}

TEST_F(auth_test, a_slow_pam_stack_delays_no_other_client)
{
    auto slow = nobody_client();
    auto other = nobody_client();
    slow->send(login_request("slow", "any"));
    other->send(token_request(public_in::CHECK_TOKEN_REQUEST, "unknown"));
    EXPECT_EQ(answer(*other).error().code(), ox::EC_INVALID_TOKEN);
    public_out pending;
    EXPECT_FALSE(slow->try_read(pending)) << pending.ShortDebugString();
    public_out reply = answer(*slow);
    EXPECT_EQ(reply.tag(), public_out::AUTH_RESPONSE);
    EXPECT_FALSE(reply.has_token());
}

TEST_F(auth_test, a_subscriber_reads_secrets_only_while_its_token_lives)
{
    auto client = nobody_client();
    const std::string token = log_in(*client);
    public_in subscribe = token_request(public_in::SUBSCRIBE_TO_CONFIG, token);
    subscribe.set_app(ox::APP_UPDATE);
    client->send(subscribe);
    EXPECT_THAT(answer(*client).ShortDebugString(), HasSubstr(proxy_secret));

    auto other = nobody_client();
    other->send(token_request(public_in::REVOKE_TOKEN_REQUEST, token));
    EXPECT_FALSE(answer(*other).has_error());
    ipc_test_client_t admin(daemon_->admin_socket());
    admin.send(parse<ox::Admin2VadodorMessage>(
        "tag: SET_LEXMAP_REQUEST lexmap { option { key: 'Update' map { option { key: 'MaxRetries' "
        "value { item: '5' } } } } }"));
    ASSERT_TRUE(next_message<ox::Vadodor2AdminMessage>(admin));
    public_out masked = answer(*client);
    EXPECT_EQ(masked.tag(), public_out::CONFIG_NOTIFICATION);
    EXPECT_EQ(masked.config().GetExtension(ox::update_config).max_retries(), 5u);
    EXPECT_THAT(masked.ShortDebugString(), HasSubstr("***"));
    EXPECT_EQ(masked.ShortDebugString().find(proxy_secret), std::string::npos);
}

TEST_F(auth_test, no_copy_of_a_password_outlives_the_answer)
{
    // The host's own modules wipe what they copy, as the daemon must; the
    // test module pam_matrix does not, so the host's pam_unix asks here.
    second_daemon_ = start_daemon("auth required pam_unix.so\naccount required pam_unix.so\n");
    const std::string guess = "Gu3ssed-Passw0rd-that-must-vanish-from-memory";
    auto client = nobody_client(*second_daemon_);
    client->send(login_request("daemon", guess));
    EXPECT_EQ(answer(*client).error().code(), ox::EC_AUTH_FAILED);
    // The allocators write their own data over the first bytes of a freed
    // block; the rest of an unwiped copy stays.
    EXPECT_FALSE(memory_holds(second_daemon_->pid(), guess.substr(16)));
    EXPECT_EQ(second_daemon_->log().find(guess), std::string::npos);
}

} // namespace
