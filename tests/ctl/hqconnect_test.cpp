// orvex-ctl hqconnect and hqdisconnect against a scripted admin socket: the
// argument checks, the key file's size limit, the request built from the
// options, the agent's progress, the time-out and the daemon's refusals.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hqagent_appinfo.pb.h"
#include "info_fixture.h"
#include "tool_process.h"

namespace {

using testing::HasSubstr;
using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

// Each test sets the admin replies first, runs orvex-ctl against the fixture's daemon, then checks
// both the tool's output and what the daemon was sent.
class hqconnect_command : public info_fixture {
protected:
    // The daemon accepts the request (or refuses it with `code`) and then
    // reports the agent with `agent`.
    void daemon_answers(ox::ErrorCode code, const std::vector<ox::AppInfo>& agent = {})
    {
        admin_out reply;
        reply.set_tag(admin_out::CONNECT_TO_HQ_RESPONSE);
        if (code != ox::EC_OK)
            reply.mutable_error()->set_code(code);
        // Replies are kept per tag, so every hqconnect run in a test gets the same answer until
        // this is called again; all the agent's entries arrive in one APPINFO_NOTIFICATION on the
        // subscription.
        daemon_->admin_replies[admin_in::CONNECT_TO_HQ_REQUEST] = {reply};
        daemon_->admin_replies[admin_in::SUBSCRIBE_TO_APPINFO] = {appinfo_notification<admin_out>(agent)};
    }

    // Every agent entry is pid 77 of APP_HQAGENT, the number the progress test expects in 'HQAgent
    // started with pid 77'; `fill` sets only the hqagent_info extension.
    static ox::AppInfo agent(const std::function<void(ox::HQAgentAppInfo&)>& fill)
    {
        ox::AppInfo info = entry(ox::APP_HQAGENT, 77);
        fill(*info.MutableExtension(ox::hqagent_info));
        return info;
    }

    // An entry that names the target server and one log line, at time 1, connecting to `endpoint`;
    // the tool prints it as 'Target server: ...' and 'Connecting <endpoint>...'.
    static ox::AppInfo connecting(const std::string& server, const std::string& endpoint)
    {
        return agent([&](ox::HQAgentAppInfo& info) {
            info.set_connecting_with_server(server);
            ox::HQLog* log = info.add_log();
            log->set_time(1);
            log->set_endpoint(endpoint);
            log->set_connecting(true);
        });
    }

    // An entry that the tool reports as 'Accepted by <server>', after which it stops following the
    // agent.
    static ox::AppInfo accepted(const std::string& server)
    {
        return agent([&](ox::HQAgentAppInfo& info) { info.set_accepted_by_server(server); });
    }

    // Returns the first connect request received; with none, the test fails here, and the checks
    // that follow see an empty message's defaults.
    admin_in sent_request() const
    {
        for (const admin_in& request : daemon_->admin_requests())
            if (request.tag() == admin_in::CONNECT_TO_HQ_REQUEST)
                return request;
        ADD_FAILURE() << "no CONNECT_TO_HQ_REQUEST";
        return {};
    }

    // Writes `size` bytes of 'k' to a file named by its size in the test's directory, so asking
    // for the same size twice rewrites one file.
    std::string key_file(std::size_t size) const
    {
        const std::string path = dir_ + "/key-" + std::to_string(size);
        std::ofstream(path) << std::string(size, 'k');
        return path;
    }
};

TEST_F(hqconnect_command, bad_arguments_are_refused_before_the_daemon_is_asked)
{
    struct row_t {
        std::vector<std::string> args;
        std::string error;
    };
    // 524289 bytes is one past 524288, the size the sending test shows is accepted; ports are
    // refused at 0, above 65535, empty, negative or not numeric, and the message repeats the port
    // text as typed.
    const std::vector<row_t> rows = {
        {{"hqconnect"}, "Central protection server not given"},
        {{"hqconnect", "hq", "--Newbie", "--Login", "me"}, "Mutually exclusive options are not allowed (--Newbie and --Login)"},
        {{"hqconnect", "hq", "--Newbie", "--Password", "pw"},
         "Mutually exclusive options are not allowed (--Newbie and --Password)"},
        {{"hqconnect", "hq", "--Login", "me", "--Group", "g"}, "Mutually exclusive options are not allowed (--Login and --Group)"},
        {{"hqconnect", "hq", "--Rate", "r"}, "--Rate requires --Group specified"},
        {{"hqconnect", "hq", "--Key", key_file(524289)}, "Public key file is too big"},
        {{"hqconnect", "hq:99999"}, "Central protection server port must be from 1 to 65535: 99999"},
        {{"hqconnect", "hq:0"}, "Central protection server port must be from 1 to 65535: 0"},
        {{"hqconnect", "hq:"}, "Central protection server port must be from 1 to 65535: "},
        {{"hqconnect", "hq:-1"}, "Central protection server port must be from 1 to 65535: -1"},
        {{"hqconnect", "hq:https"}, "Central protection server port must be from 1 to 65535: https"},
        {{"hqconnect", "[::1]:65536"}, "Central protection server port must be from 1 to 65535: 65536"},
    };
    for (const row_t& row : rows) {
        // Bounded: the daemon here answers no connect request.
        const tool_result_t result = tool_process_t(row.args, env()).wait(std::chrono::seconds(10));
        // Every refusal ends with status 125 before any request is made, which the check after the
        // loop confirms across all rows.
        EXPECT_EQ(result.status, 125) << row.error;
        EXPECT_THAT(result.err, HasSubstr("Error: " + row.error));
    }
    EXPECT_TRUE(daemon_->admin_requests().empty());
}

TEST_F(hqconnect_command, a_key_that_is_not_a_regular_file_is_refused_without_waiting)
{
    // A FIFO that nobody writes: opening it to read would wait for ever.
    const std::string fifo = dir_ + "/key-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The directory itself is the second non-regular path; each must end with the error code as
    // exit status and be named in the message.
    for (const std::string& key : {fifo, dir_}) {
        tool_process_t tool({"hqconnect", "hq", "--Key", key}, env());
        const tool_result_t result = tool.wait(std::chrono::seconds(10));
        EXPECT_EQ(result.status, ox::EC_NOT_A_REGULAR_FILE) << key << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(key));
    }
    EXPECT_TRUE(daemon_->admin_requests().empty());
}

TEST_F(hqconnect_command, sends_what_the_options_say_and_follows_the_agent_until_accepted)
{
    // Two connecting entries, then acceptance: each endpoint prints one line, and the acceptance
    // ends the command with status 0.
    daemon_answers(ox::EC_OK, {connecting("hq.example", "10.0.0.1:2222"), connecting("hq.example", "10.0.0.2:2222"),
                               accepted("hq.example")});
    tool_result_t result = run_tool({"hqconnect", "hq.example:2222", "--Key", key_file(524288), "--Compress", "off",
                                     "--Newbie", "--Group", "g1", "--Rate", "r1"},
                                    env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Target server: hq.example\nConnecting 10.0.0.1:2222...\nConnecting 10.0.0.2:2222...\n"
                          "Accepted by hq.example\n");

    // --Compress off sets compress to false explicitly, while encrypt and login, not given, stay
    // unset; the 524288-byte key is sent whole.
    const ox::HQConnection sent = sent_request().hq_data();
    EXPECT_EQ(sent.server(), "hq.example:2222");
    EXPECT_EQ(sent.public_key().size(), 524288u);
    ASSERT_TRUE(sent.has_compress());
    EXPECT_FALSE(sent.compress());
    EXPECT_FALSE(sent.has_encrypt());
    EXPECT_TRUE(sent.newbie());
    EXPECT_EQ(sent.group_id(), "g1");
    EXPECT_EQ(sent.rate_id(), "r1");
    EXPECT_FALSE(sent.has_login());
}

// A port is checked where the server text has one; an IPv6 address is taken
// bare or in brackets.
TEST_F(hqconnect_command, servers_with_a_port_in_range_or_none_are_passed_on_as_typed)
{
    daemon_answers(ox::EC_OK, {accepted("hq")});
    // Each server is run once against the same accepted reply; the sent list must equal the typed
    // list in order, so brackets and missing ports pass on unchanged.
    const std::vector<std::string> servers = {"hq:1", "hq.example:65535", "[::1]:443", "[::1]", "fe80::1", "hq"};
    for (const std::string& server : servers) {
        tool_result_t result = run_tool({"hqconnect", server}, env());
        EXPECT_EQ(result.status, 0) << server << ": " << result.err;
    }
    std::vector<std::string> sent;
    for (const admin_in& request : daemon_->admin_requests())
        if (request.tag() == admin_in::CONNECT_TO_HQ_REQUEST)
            sent.push_back(request.hq_data().server());
    EXPECT_EQ(sent, servers);
}

// Every line of the agent's progress, in the order of its entries; the texts
// that the agent supplies (servers, endpoints) show their control characters
// escaped. Acceptance and a lost state both end the command.
TEST_F(hqconnect_command, prints_each_kind_of_progress_until_accepted_or_the_state_is_lost)
{
    // The lines come from the entries' fields: switch_on_time gives the start line, exit_code the
    // termination with the error's text, and the scan engine's entry gives none at all.
    ox::AppInfo started = entry(ox::APP_HQAGENT, 77);
    started.set_switch_on_time(1);
    ox::AppInfo terminated = entry(ox::APP_HQAGENT, 77);
    terminated.set_exit_code(ox::EC_NETWORK_ERROR);
    ox::AppInfo progress = agent([](ox::HQAgentAppInfo& info) {
        info.set_connecting_with_server("hq\x1b[2J");
        // One log entry of each kind: connecting, connected, paused and an error, each with an
        // endpoint holding a newline that must print as \n rather than begin a false 'Accepted'
        // line.
        for (int state = 0; state < 4; ++state) {
            ox::HQLog& log = *info.add_log();
            log.set_time(1);
            log.set_endpoint("10.0.0.1:2222\nAccepted by hq");
            if (state == 0)
                log.set_connecting(true);
            else if (state == 1)
                log.set_connected_ok(true);
            else if (state == 2)
                log.set_paused_ms(1500);
            else
                log.set_error(ox::HQ_BAD_CREDENTIALS);
        }
    });
    ox::AppInfo pending = agent([](ox::HQAgentAppInfo& info) { info.set_pending_on_server("hq\r"); });
    // The connecting entry after acceptance must not print, which shows that acceptance ends the
    // command.
    daemon_answers(ox::EC_OK, {entry(ox::APP_SCAN_ENGINE, 5), started, terminated, progress, pending,
                               accepted("hq\x07"), connecting("after", "the end")});
    tool_result_t result = run_tool({"hqconnect", "hq"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "HQAgent started with pid 77\n"
                          "HQAgent terminated: Network error\n"
                          "Target server: hq\\033[2J\n"
                          "Connecting 10.0.0.1:2222\\nAccepted by hq...\n"
                          "Network connection established\n"
                          "Paused for 1500ms...\n"
                          "Access denied\n"
                          "Waiting for the newbie approval on hq\\r...\n"
                          "Accepted by hq\\a\n");

    // An agent entry whose hqagent info is empty ends the command with the lost-state line, so the
    // acceptance after it is never printed.
    daemon_answers(ox::EC_OK, {agent([](ox::HQAgentAppInfo&) {}), accepted("never shown")});
    result = run_tool({"hqconnect", "hq"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "HQAgent has lost its state.\n");
}

TEST_F(hqconnect_command, an_interrupt_leaves_the_connection_to_the_background)
{
    daemon_answers(ox::EC_OK, {connecting("hq.example", "10.0.0.1:2222")});
    tool_process_t tool({"hqconnect", "hq.example"}, env());
    // SIGINT is sent only once the connecting line is out, so it lands while the tool follows the
    // agent; the tool still ends with 0.
    ASSERT_TRUE(wait_until([&] { return tool.out().find("Connecting 10.0.0.1:2222...\n") != std::string::npos; }));
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Target server: hq.example\nConnecting 10.0.0.1:2222...\n"
                          "Interrupted, connecting will be continued in background\n");
}

TEST_F(hqconnect_command, an_agent_that_is_never_accepted_times_out_into_the_background)
{
    daemon_answers(ox::EC_OK, {connecting("hq.example", "10.0.0.1:2222")});
    auto variables = env();
    // With only a connecting entry and no acceptance, a 300 ms limit ends the wait.
    variables["ORVEX_TEST_HQCONNECT_TIMEOUT_MS"] = "300";
    tool_result_t result = run_tool({"hqconnect", "hq.example"}, variables);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Timed out, connecting will be continued in background\n"));
}

TEST_F(hqconnect_command, a_time_limit_of_a_test_that_could_end_the_wait_at_once_is_ignored)
{
    daemon_answers(ox::EC_OK, {connecting("hq.example", "10.0.0.1:2222"), accepted("hq.example")});
    // A zero or negative limit would end the wait before any entry; both are ignored, so the
    // output runs on to acceptance.
    for (const char* limit : {"0", "-1"}) {
        auto variables = env();
        variables["ORVEX_TEST_HQCONNECT_TIMEOUT_MS"] = limit;
        const tool_result_t result = run_tool({"hqconnect", "hq.example"}, variables);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "Target server: hq.example\nConnecting 10.0.0.1:2222...\nAccepted by hq.example\n")
            << limit;
    }
}

TEST_F(hqconnect_command, a_daemon_already_connected_ends_with_69)
{
    daemon_answers(ox::EC_INVALID_STATE);
    // The password goes to the daemon in the request but must appear in neither output;
    // EC_INVALID_STATE gives status 69.
    tool_result_t result = run_tool({"hqconnect", "hq.example", "--Login", "me", "--Password", "secret"}, env());
    EXPECT_EQ(result.status, 69);
    EXPECT_THAT(result.err, HasSubstr("Error: Already connected or connecting is in progress"));
    EXPECT_THAT(result.out + result.err, testing::Not(HasSubstr("secret")));
    EXPECT_EQ(sent_request().hq_data().password(), "secret");
}

TEST_F(hqconnect_command, hqdisconnect_prints_nothing_or_ends_with_the_daemons_code)
{
    admin_out reply;
    reply.set_tag(admin_out::DISCONNECT_FROM_HQ_RESPONSE);
    daemon_->admin_replies[admin_in::DISCONNECT_FROM_HQ_REQUEST] = {reply};
    tool_result_t result = run_tool({"hqdisconnect"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    // The same tag now carries EC_PERMISSION_DENIED, and hqdisconnect ends with 24.
    reply.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    daemon_->admin_replies[admin_in::DISCONNECT_FROM_HQ_REQUEST] = {reply};
    result = run_tool({"hqdisconnect"}, env());
    EXPECT_EQ(result.status, 24);
}

} // namespace
