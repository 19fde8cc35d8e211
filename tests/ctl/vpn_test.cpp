// orvex-ctl vpn against a daemon played by the test and the stand-in's VPN
// service, and the client's handling of replies that break the protocol.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <future>

#include "ctl/vpnd_connector.h"
#include "peer_fixture.h"
#include "service_suite.h"
#include "tests/support/read_file.h"
#include "tests/support/wait_until.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using request_t = vn::ClientMessage;
using reply_t = vn::ServerMessage;

class vpn_command_test : public testing::Test {
protected:
    // The tags that reached the service, with the timeout when one was sent.
    std::vector<std::string> sent() const
    {
        // Produces lines such as "CONNECT_REQUEST timeout=0", in the order the service received
        // them, for the ElementsAre check of the PIN test.
        std::vector<std::string> lines;
        for (const request_t& request : suite_.vpnd->requests())
            lines.push_back(request_t::ClientMessageTag_Name(request.tag()) +
                            (request.has_timeout_ms() ? " timeout=" + std::to_string(request.timeout_ms()) : ""));
        return lines;
    }

    service_suite_t suite_;
};

TEST_F(vpn_command_test, actions_and_arguments_are_checked_before_any_connection)
{
    // Shared by every case with one positional word too many.
    const std::string too_many = "Error: Too many positional options have been specified on the command line\n";
    struct case_t {
        std::vector<std::string> args;
        std::string err;
    };
    // Each case holds only the words after "vpn"; every one must fail with status 125, this exact
    // error on stderr and nothing on stdout.
    const case_t cases[] = {
        {{}, "Error: No command given\n"},
        {{"-d"}, "Error: No command given\n"},
        {{"-p", "--Disconnect", "--Debug"}, "Error: Mutually exclusive options are not allowed\n"},
        {{"--CreateNetwork"}, "Error: Network name not given\n"},
        {{"--CreateNetwork", "a", "b"}, too_many},
        {{"--Connect"}, "Error: Network name not given\n"},
        {{"--Connect", "office"}, "Error: PIN not given\n"},
        {{"--Connect", "office", "12a"}, "Error: Bad PIN\n"},
        {{"--Connect", "office", "1.5"}, "Error: Bad PIN\n"},
        {{"--Disconnect", "x"}, too_many},
        {{"-p", "x"}, too_many},
        {{"-g", "many"}, "Error: Bad PIN amount\n"},
        {{"-g", "1", "2"}, too_many},
    };
    for (const case_t& test : cases) {
        std::vector<std::string> args{"vpn"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        tool_result_t result = suite_.run(args);
        EXPECT_EQ(result.status, 125) << testing::PrintToString(test.args);
        EXPECT_EQ(result.err, test.err) << testing::PrintToString(test.args);
        EXPECT_EQ(result.out, "") << testing::PrintToString(test.args);
    }
    // Three words after --Connect; only a lowercase fragment of the message is matched here, not
    // the whole too_many line.
    tool_result_t third = suite_.run({"vpn", "--Connect", "office", "1", "2"});
    EXPECT_EQ(third.status, 125);
    EXPECT_THAT(third.err, HasSubstr("too many positional options"));
    // None of the refused command lines reached the daemon.
    EXPECT_THAT(suite_.daemon_requests(), IsEmpty());
}

TEST_F(vpn_command_test, help_lists_the_six_visible_options_only)
{
    tool_result_t result = suite_.run({"vpn", "-h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, testing::StartsWith("vpn command options:\n"));
    for (const char* option : {"--CreateNetwork", "--Connect", "--Disconnect", "-t [ --timeout ] arg", "-p [ --PIN ]",
                               "-g [ --GeneratePIN ]"})
        EXPECT_THAT(result.out, HasSubstr(option));
    // -d and -h stay usable (the first test's cases pass -d) yet are left out of the listing, so
    // neither word may appear.
    EXPECT_THAT(result.out, testing::Not(HasSubstr("debug")));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("help")));
}

TEST_F(vpn_command_test, a_server_hands_out_pins_that_join_its_network)
{
    suite_.vpnd->queue_pins({42, 123456, 1234567});
    tool_result_t result = suite_.run({"vpn", "--CreateNetwork", "office", "-d"});
    EXPECT_EQ(result.status, 0) << result.err;
    // With -d the debug line naming the VPND socket goes to stdout ahead of the result.
    EXPECT_THAT(result.out, HasSubstr("Debug: Using VPND socket " + suite_.vpnd_path + "\n"));
    EXPECT_THAT(result.out, testing::EndsWith("Info: VPND: CreateNetwork: OK\n"));

    result = suite_.run({"vpn", "-g", "3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "000042\n123456\n1234567\n");
    // --PIN prints the same three PINs; sent() shows a SUBSCRIBE_TO_PINS here rather than a second
    // GENERATE_PINS_REQUEST.
    result = suite_.run({"vpn", "--PIN"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "000042\n123456\n1234567\n");

    // "-t 0" still sends a timeout, timeout=0, as --timeout=2500 sends timeout=2500.
    result = suite_.run({"vpn", "--Connect", "office", "123456", "-t", "0"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "VPND: Connect: OK\n");
    result = suite_.run({"vpn", "--Disconnect", "--timeout=2500"});
    EXPECT_EQ(result.out, "VPND: Disconnect: OK\n");
    result = suite_.run({"vpn", "-g"});
    EXPECT_EQ(result.status, 69);
    EXPECT_EQ(result.err, "Error: VPND: GeneratePIN: Invalid state\n");

    EXPECT_THAT(sent(), ElementsAre("CREATE_NET_REQUEST", "GENERATE_PINS_REQUEST", "SUBSCRIBE_TO_PINS",
                                    "CONNECT_REQUEST timeout=0", "DISCONNECT_REQUEST timeout=2500",
                                    "GENERATE_PINS_REQUEST"));
    // Indexes follow the order of sent(): 1 is the -g 3 request, 5 the bare -g, 3 the Connect with
    // PIN 123456.
    EXPECT_EQ(suite_.vpnd->requests()[1].pins_amount(), 3u);
    EXPECT_EQ(suite_.vpnd->requests()[5].pins_amount(), 1u);
    EXPECT_EQ(suite_.vpnd->requests()[3].pin(), 123456u);
}

TEST_F(vpn_command_test, a_network_name_in_use_is_refused_with_the_suggested_name)
{
    // With office and office-2 both taken, the suggested name is office-3.
    suite_.vpnd->use_net("office");
    suite_.vpnd->use_net("office-2");
    tool_result_t result = suite_.run({"vpn", "--CreateNetwork", "office"});
    EXPECT_EQ(result.status, 34);
    EXPECT_EQ(result.err, "Error: VPND: CreateNetwork: network name \"office\" is already in use. "
                          "Consider using name \"office-3\"\n");
    result = suite_.run({"vpn", "--Connect", "lab", "1"});
    EXPECT_EQ(result.status, 35);
    EXPECT_EQ(result.err, "Error: VPND: Connect: Host is offline\n");
}

// The PIN leaves the tool's command line as soon as it is read.
TEST_F(vpn_command_test, the_pin_is_wiped_from_the_command_line)
{
    std::promise<void> checked;
    std::shared_future<void> released = checked.get_future().share();
    std::atomic<bool> asked{false};
    suite_.vpnd->script = [&](int, const request_t&) {
        asked = true;
        released.wait();
        return false;
    };
    // Started directly rather than through suite_.run, so the test holds the process and its pid
    // while it runs.
    tool_process_t tool({"vpn", "--Connect", "office", "987654"}, {{"ORV_PUBLIC_SOCKET", suite_.public_path}});
    ASSERT_TRUE(wait_until([&] { return asked.load(); }));
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes as they stand in the tool's
    // memory now, after it has read them.
    std::string command_line = read_file("/proc/" + std::to_string(tool.pid()) + "/cmdline");
    // Released only after the read, so the tool cannot exit first and leave nothing to read.
    checked.set_value();
    EXPECT_THAT(command_line, HasSubstr("office"));
    EXPECT_THAT(command_line, testing::Not(HasSubstr("987654")));
    // The same status as the refused Connect in the previous test.
    EXPECT_EQ(tool.wait().status, 35);
}

class vpnd_connector_test : public listening_peer_fixture {
protected:
    // A new client on a new connection: a run that failed leaves the old one.
    void connect_client()
    {
        if (client_)
            client_->close();
        // peer_ is closed too, so accept below takes the new connection as the test's end of it.
        peer_.close();
        client_ = oc_vpnd_connector_t::create();
        auto socket = std::make_shared<oc_local_socket_t>(io_);
        socket->connect(boost::asio::local::stream_protocol::endpoint(path()));
        client_->attach(socket);
        accept();
    }

    // The error field is set only for codes other than EC_OK; the pins are 0 to pins-1, since only
    // their count matters here.
    void reply(reply_t::ServerMessageTag tag, ox::ErrorCode code = ox::EC_OK, int pins = 0)
    {
        reply_t message;
        message.set_tag(tag);
        if (code != ox::EC_OK)
            message.mutable_error()->set_code(code);
        for (int i = 0; i < pins; ++i)
            message.add_pins(static_cast<std::uint32_t>(i));
        write_frame(peer(), message);
    }

    std::shared_ptr<oc_vpnd_connector_t> client_;
};

TEST_F(vpnd_connector_test, replies_that_break_the_protocol_end_the_run_with_their_code)
{
    int calls = 0;
    oc_vpnd_connector_t::pins_t received;
    // Ignores its arguments and only counts how often a callback ran.
    auto count = [&](const auto&...) { ++calls; };
    auto keep_pins = [&](const oc_vpnd_connector_t::pins_t& pins, const boost::system::error_code&) {
        received = pins;
        ++calls;
    };
    struct case_t {
        std::function<void()> request_and_reply;
        ox::ErrorCode code;
        std::string logged;
        int calls;
    };
    // Cases in order: a name in use without a suggested name; 3 pins for 5 asked; a
    // CONNECT_RESPONSE nothing asked for; a second PINS_NOTIFICATION after the first one, which
    // alone reached the callback.
    const case_t cases[] = {
        {[&] {
             client_->create_net("office", oc_vpnd_connector_t::default_timeout, count);
             reply(reply_t::CREATE_NET_RESPONSE, ox::EC_NAME_ALREADY_IN_USE);
         },
         ox::EC_PROTOCOL_VIOLATION,
         "Error: VPND: CREATE_NET_RESPONSE: msg.has_suggested_net_name(): Protocol violation", 0},
        {[&] {
             client_->generate_pins(5, count);
             reply(reply_t::GENERATE_PINS_RESPONSE, ox::EC_OK, 3);
         },
         ox::EC_PROTOCOL_VIOLATION,
         "Error: VPND: GENERATE_PINS_RESPONSE: static_cast<unsigned int>(msg.pins_size()) == "
         "requested_pins_amount_: Protocol violation",
         0},
        {[&] { reply(reply_t::CONNECT_RESPONSE); }, ox::EC_UNEXPECTED_MESSAGE,
         "Error: VPND: CONNECT_RESPONSE: Unexpected IPC message", 0},
        {[&] {
             client_->subscribe_to_pins(count);
             reply(reply_t::PINS_NOTIFICATION, ox::EC_OK, 2);
             reply(reply_t::PINS_NOTIFICATION, ox::EC_OK, 2);
         },
         ox::EC_UNEXPECTED_MESSAGE, "Error: VPND: PINS_NOTIFICATION: Unexpected IPC message", 1},
    };
    for (const case_t& test : cases) {
        // A fresh client and connection for each case, with the counters and log cleared.
        connect_client();
        calls = 0;
        log_->lines.clear();
        test.request_and_reply();
        // The run's result code must be the case's code, with exactly the one log line naming the
        // reply and the broken check.
        EXPECT_EQ(bare_code(run()), test.code) << test.logged;
        EXPECT_THAT(log_->lines, ElementsAre(test.logged));
        EXPECT_EQ(calls, test.calls) << test.logged;
    }
    // With an error the pins are passed on as they came.
    connect_client();
    client_->generate_pins(5, keep_pins);
    // The same 3-for-5 shortfall as the second case, now sent with EC_LIMIT_REACHED: keep_pins
    // receives all three pins.
    reply(reply_t::GENERATE_PINS_RESPONSE, ox::EC_LIMIT_REACHED, 3);
    // restart lets io_ run again after the earlier runs; run_one_for handles one handler at a time
    // until pins arrive or 5 s pass with nothing to run.
    io_.restart();
    while (received.empty() && io_.run_one_for(std::chrono::seconds(5)))
        ;
    EXPECT_EQ(received.size(), 3);
}

} // namespace
