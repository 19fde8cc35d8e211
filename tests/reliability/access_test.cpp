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

#include "live_daemon.h"
#include "tests/support/program.h"
#include "tool_process.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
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
    };
    for (const auto& [request, tag] : cases) {
        public_out reply = reply_to(request);
        EXPECT_EQ(reply.tag(), tag) << request;
        EXPECT_EQ(reply.error().code(), ox::EC_PERMISSION_DENIED) << request << "\n" << reply.ShortDebugString();
        EXPECT_FALSE(reply.has_setres()) << request;
    }
    EXPECT_EQ(daemon_->count("Supervisor: config changed"), 0u);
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

} // namespace
