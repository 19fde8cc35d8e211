// What a local user other than root gets from the daemon that root runs: the
// admin socket is closed to it, it gets no other user's file checker, it
// changes no configuration without a token, and it reads secrets masked. The
// clients run as the user nobody through setpriv, so the test needs root.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "generic_appinfo.pb.h"
#include "ipc_test_client.h"
#include "live_daemon.h"
#include "tests/support/program.h"
#include "storm_connection.h"
#include "tool_process.h"
#include "vadodor_public_ipc.pb.h"
#include "tests/support/scoped_euid.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

constexpr unsigned nobody = 65534;
// The proxy's user and password: both are secrets.
const std::string user = "Pr0xyUs3r";
const std::string secret = "Pr0xyS3cret";

class access_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running clients as another user needs root";
        daemon_ = std::make_unique<live_daemon_t>(
            std::map<std::string, std::string>{{"FileCheck", ""}}, "config;info;hup-reload",
            "\n[Update]\nProxy = http://" + user + ":" + secret + "@proxy.example:3128\n");
        // The user reaches the sockets, but not the file with the secret.
        fs::permissions(daemon_->path(""), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(daemon_->ini(), fs::perms::owner_read | fs::perms::owner_write);
        ini_ = read_file(daemon_->ini());
    }

    void TearDown() override
    {
        if (!daemon_)
            return;
        // Nothing the user did changed the configuration file.
        EXPECT_EQ(read_file(daemon_->ini()), ini_);
        EXPECT_EQ(daemon_->stop(), 0);
    }

    // ipc_probe with a request in text format on the public socket, as nobody.
    program_result_t probe(const std::string& request, const std::string& socket_kind = "public")
    {
        const std::string& socket = socket_kind == "public" ? daemon_->public_socket() : daemon_->admin_socket();
        return run_program(as_nobody({ORVEX_IPC_PROBE, socket, socket_kind, request}));
    }

    // The public reply that the probe printed; fails the test without one.
    public_out reply_to(const std::string& request)
    {
        program_result_t run = probe(request);
        public_out reply;
        EXPECT_EQ(run.status, 0) << request << ": " << run.err;
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(run.out, &reply)) << run.out;
        return reply;
    }

    // What `connect` returns, connected as nobody: the daemon takes a peer's
    // credentials as they were when it connected.
    template <typename Connect>
    auto connect_as_nobody(Connect connect)
    {
        scoped_euid_t as_nobody(nobody);
        return connect();
    }

    std::unique_ptr<live_daemon_t> daemon_;
    std::string ini_;
};

TEST_F(access_test, the_admin_socket_refuses_the_user)
{
    const std::string request = "tag: GET_LEXMAP_REQUEST active: true";
    EXPECT_EQ(run_program({ORVEX_IPC_PROBE, daemon_->admin_socket(), "admin", request}).status, 0);
    program_result_t run = probe(request, "admin");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.err, HasSubstr("Permission denied"));

    tool_result_t cfset =
        run_tool_as_nobody({"cfset", "Root.LogLevel", "Info"}, {{"ORV_ADMIN_SOCKET", daemon_->admin_socket()}});
    EXPECT_EQ(cfset.status, ox::EC_PERMISSION_DENIED) << cfset.out << cfset.err;
    EXPECT_THAT(cfset.err, HasSubstr("connect: Permission denied"));
}

TEST_F(access_test, the_user_gets_only_its_own_file_checker)
{
    const struct {
        unsigned uid;
        bool allowed;
    } cases[] = {{0, false}, {1, false}, {nobody, true}};
    for (const auto& [uid, allowed] : cases) {
        public_out reply = reply_to("tag: GET_FCHECK_REQUEST uid: " + std::to_string(uid));
        EXPECT_EQ(reply.tag(), public_out::GET_FCHECK_RESPONSE) << uid;
        EXPECT_EQ(reply.uid(), uid);
        if (allowed) {
            EXPECT_FALSE(reply.has_error()) << reply.ShortDebugString();
            EXPECT_FALSE(reply.socket_path().empty());
        } else {
            EXPECT_EQ(reply.error().code(), ox::EC_PERMISSION_DENIED) << uid;
            EXPECT_FALSE(reply.has_socket_path());
        }
    }
}

TEST_F(access_test, the_user_changes_no_configuration_without_a_token)
{
    const struct {
        const char* request;
        public_out::MessageTag reply;
    } cases[] = {
        {"tag: SET_CONFIG_REQUEST config { app: APP_UPDATE [ox.update_config] { proxy { type: PROXY_TYPE_NONE } } }",
         public_out::SET_CONFIG_RESPONSE},
        {"tag: SET_LEXMAP_REQUEST lexmap { option { key: 'Update' map { option { key: 'Proxy' value { item: '' } } } } }",
         public_out::SET_LEXMAP_RESPONSE},
        {"tag: SET_LEXMAP_REQUEST token: 'made up' lexmap { option { key: 'Root' map { option { key: 'LogLevel' "
         "value { item: 'Error' } } } } }",
         public_out::SET_LEXMAP_RESPONSE},
        {"tag: SET_INI_SECTION_REQUEST section: 'Update' ini_data: 'Proxy = http://proxy.example:3128\\n'",
         public_out::SET_INI_SECTION_RESPONSE},
        // The GUI's preferences are the user's, its program is not.
        {"tag: SET_CONFIG_REQUEST config { app: APP_LINUX_GUI [ox.linux_gui_config] { exe_path: '/tmp/mine' "
         "check_emails: false } }",
         public_out::SET_CONFIG_RESPONSE},
    };
    for (const auto& [request, tag] : cases) {
        public_out reply = reply_to(request);
        EXPECT_EQ(reply.tag(), tag) << request;
        EXPECT_EQ(reply.error().code(), ox::EC_PERMISSION_DENIED) << request << "\n" << reply.ShortDebugString();
        EXPECT_FALSE(reply.has_setres()) << request;
    }
    EXPECT_EQ(daemon_->count("Supervisor: config changed"), 0u);
}

TEST_F(access_test, the_user_changes_the_preferences_of_the_gui)
{
    // Its program given back as it is in effect is no change of it.
    public_out reply = reply_to("tag: SET_CONFIG_REQUEST config { app: APP_LINUX_GUI [ox.linux_gui_config] { "
                                "exe_path: '/opt/orvex/bin/orvex-gui' excluded_path { path: '/srv' } "
                                "check_emails: false } }");
    EXPECT_EQ(reply.tag(), public_out::SET_CONFIG_RESPONSE);
    EXPECT_FALSE(reply.has_error()) << reply.ShortDebugString();
    const std::string changed = read_file(daemon_->ini());
    EXPECT_THAT(changed, HasSubstr("CheckEmails = No"));
    EXPECT_THAT(changed, HasSubstr("ExcludedPath = /srv"));
    ini_ = changed;
}

// What the user writes into root's file is bounded, so that the file stays
// small enough for the administrator's tools: a value is a path at most, a
// list holds 1,024 items at most, the section 64 KiB at most as written.
TEST_F(access_test, the_user_writes_no_more_than_the_bounds_into_the_file)
{
    auto change = [](std::size_t items, std::size_t size) {
        std::string request = "tag: SET_CONFIG_REQUEST config { app: APP_LINUX_GUI [ox.linux_gui_config] { "
                              "exe_path: '/opt/orvex/bin/orvex-gui' excluded_path {";
        for (std::size_t i = 0; i < items; ++i) {
            const std::string number = std::to_string(i);
            request += " path: '/" + number + std::string(size - 1 - number.size(), 'p') + "'";
        }
        return request + " } } }";
    };
    const struct {
        std::size_t items, size;
        bool allowed;
    } cases[] = {
        {1, 4097, false},    // longer than a path
        {1025, 8, false},    // a list too long
        {17, 4000, false},   // the section above 64 KiB
        {1, 4096, true},     // the longest path
        {1024, 8, true},     // the longest list
        {15, 4000, true},    // a section below 64 KiB
    };
    for (const auto& [items, size, allowed] : cases) {
        public_out reply = reply_to(change(items, size));
        EXPECT_EQ(reply.tag(), public_out::SET_CONFIG_RESPONSE);
        const std::string changed = read_file(daemon_->ini());
        if (allowed) {
            EXPECT_FALSE(reply.has_error()) << items << " x " << size << ": " << reply.error().ShortDebugString();
            EXPECT_NE(changed.find(std::string(size - 2, 'p')), std::string::npos) << items << " x " << size;
            ini_ = changed;
        } else {
            EXPECT_EQ(reply.error().code(), ox::EC_INVALID_ARGUMENT) << items << " x " << size;
            EXPECT_EQ(changed, ini_) << items << " x " << size;
        }
    }
}

// A line break would start a line of the user's own in root's file: refused
// as an argument out of bounds, before anything is written.
TEST_F(access_test, the_user_writes_no_line_break_or_nul_into_the_file)
{
    for (const char* path : {"/srv\\nExePath = /tmp/mine", "/srv\\r", "/srv\\000x"}) {
        public_out reply = reply_to(std::string("tag: SET_CONFIG_REQUEST config { app: APP_LINUX_GUI "
                                                "[ox.linux_gui_config] { exe_path: '/opt/orvex/bin/orvex-gui' "
                                                "excluded_path { path: '") + path + "' } } }");
        EXPECT_EQ(reply.tag(), public_out::SET_CONFIG_RESPONSE) << path;
        EXPECT_EQ(reply.error().code(), ox::EC_INVALID_ARGUMENT) << path << ": " << reply.error().ShortDebugString();
    }
}

TEST_F(access_test, the_user_reads_secrets_masked)
{
    // Root reads the secret whole.
    EXPECT_THAT(run_program({ORVEX_IPC_PROBE, daemon_->public_socket(), "public",
                             "tag: GET_CONFIG_REQUEST app: APP_UPDATE"}).out,
                HasSubstr(secret));
    for (const char* request :
         {"tag: GET_CONFIG_REQUEST app: APP_UPDATE", "tag: SUBSCRIBE_TO_CONFIG app: APP_UPDATE",
          "tag: GET_LEXMAP_REQUEST active: true master: true", "tag: SUBSCRIBE_TO_LEXMAP active: true master: true"}) {
        program_result_t run = probe(request);
        EXPECT_EQ(run.status, 0) << request << ": " << run.err;
        EXPECT_NE(run.out.find("***"), std::string::npos) << request;
        EXPECT_EQ(run.out.find(user), std::string::npos) << request;
        EXPECT_EQ(run.out.find(secret), std::string::npos) << request;
    }
    // The section's text cannot be masked: it is not given at all.
    public_out section = reply_to("tag: GET_INI_SECTION_REQUEST section: 'Update'");
    EXPECT_EQ(section.error().code(), ox::EC_PERMISSION_DENIED);
    EXPECT_FALSE(section.has_ini_data());

    tool_result_t cfshow = run_tool_as_nobody({"cfshow", "Update.Proxy"}, {{"ORV_PUBLIC_SOCKET", daemon_->public_socket()}});
    EXPECT_EQ(cfshow.status, 0) << cfshow.err;
    EXPECT_THAT(cfshow.out, HasSubstr("Update.Proxy = ***"));
    EXPECT_EQ(cfshow.out.find(secret), std::string::npos);
}

// A status report names its own process and user: the ones the socket shows.
TEST_F(access_test, the_user_reports_the_status_of_its_own_process_only)
{
    ipc_test_client_t watcher(daemon_->public_socket());
    public_in subscribe;
    subscribe.set_tag(public_in::SUBSCRIBE_TO_APPINFO);
    watcher.send(subscribe);
    const struct {
        unsigned uid;
        int pid;
        bool published;
    } cases[] = {{0, ::getpid(), false}, {1, ::getpid(), false}, {nobody, 1, false}, {nobody, ::getpid(), true}};
    for (const auto& [uid, pid, published] : cases) {
        public_in report;
        report.set_tag(public_in::MY_APPINFO_NOTIFICATION);
        ox::AppInfo* info = report.mutable_appinfo();
        info->set_app(ox::APP_COMMAND_LINE_TOOL);
        info->set_pid(pid);
        info->set_config_revision(1);
        ox::GenericAppInfo* generic = info->MutableExtension(ox::generic_info);
        generic->set_exe_path("/claimed/" + std::to_string(uid) + "/" + std::to_string(pid));
        generic->set_uid(uid);
        auto reporter = connect_as_nobody([&] { return std::make_unique<ipc_test_client_t>(daemon_->public_socket()); });
        reporter->send(report);
        if (!published) {
            EXPECT_TRUE(wait_until([&] { return reporter->closed(); })) << generic->exe_path();
            continue;
        }
        // Only the report that names the user's own process reaches others.
        std::string seen;
        EXPECT_TRUE(wait_until([&] {
            public_out notification;
            while (watcher.try_read(notification))
                seen += notification.ShortDebugString() + "\n";
            return seen.find(generic->exe_path()) != std::string::npos;
        })) << seen;
        EXPECT_EQ(seen.find("/claimed/"), seen.find(generic->exe_path())) << seen;
        EXPECT_FALSE(reporter->closed());
    }
}

// One user may hold only so many connections: the rest of the descriptors
// stay for root and the components, and refusing the user costs one log line.
TEST_F(access_test, a_user_holds_at_most_sixty_four_connections)
{
    const std::size_t descriptors = daemon_->settled_descriptors();
    std::vector<std::unique_ptr<storm_connection_t>> held;
    for (int i = 0; i < 70; ++i)
        held.push_back(connect_as_nobody([&] { return std::make_unique<storm_connection_t>(daemon_->public_socket()); }));
    EXPECT_TRUE(wait_until([&] { return daemon_->count("uid 65534 holds 64 connections") > 0; }));
    EXPECT_TRUE(wait_until([&] { return daemon_->descriptors() == descriptors + 64; }))
        << daemon_->descriptors() << " descriptors, " << descriptors << " before";
    // The daemon closes the connections beyond, with one line for all.
    EXPECT_TRUE(wait_until([&] {
        std::size_t closed = 0;
        for (auto& connection : held)
            closed += !connection->drain();
        return closed == 6;
    }));
    EXPECT_EQ(daemon_->count("uid 65534 holds 64 connections"), 1u);
    // The user gets no more; root does.
    EXPECT_NE(probe("tag: GET_CONFIG_REQUEST app: APP_VADODOR").status, 0);
    EXPECT_EQ(run_program({ORVEX_IPC_PROBE, daemon_->public_socket(), "public",
                           "tag: GET_CONFIG_REQUEST app: APP_VADODOR"}).status, 0);

    held.clear();
    EXPECT_EQ(daemon_->stop(), 0);
    EXPECT_EQ(daemon_->count("Public server: uid 65534: too many connections (repeated 6 times)"), 1u)
        << daemon_->log();
}

// A user who sends bad frame after bad frame, each on a new connection, makes
// one line, and their count at the end.
TEST_F(access_test, the_bad_frames_of_a_user_are_logged_once_with_their_count)
{
    for (int i = 0; i < 30; ++i) {
        auto bad = connect_as_nobody([&] { return std::make_unique<ipc_test_client_t>(daemon_->public_socket()); });
        bad->send_raw(ipc_test_client_t::length_prefix(3) + "bad");
        EXPECT_TRUE(wait_until([&] { return bad->closed(); }));
    }
    EXPECT_EQ(daemon_->count("Invalid IPC message format"), 1u);
    EXPECT_EQ(daemon_->stop(), 0);
    EXPECT_EQ(daemon_->count("Public server: uid 65534: Invalid IPC message format (repeated 29 times)"), 1u)
        << daemon_->log();
}

} // namespace
