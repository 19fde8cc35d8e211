// The file checker's flow client against real peers, and orvex-ctl flowscan.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <set>

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "ctl/fcheck_flow.h"
#include "peer_fixture.h"
#include "standin_fcheck_clients.h"
#include "standin_frame.h"
#include "suite_fixture.h"
#include "tool_process.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

using client_t = fc::ClientMessage;
using server_t = fc::ServerMessage;

// What a flow sent: the tag of each message, a batch as "DATA n".
std::vector<std::string> flow_trace(const std::vector<client_t>& sent)
{
    // For example, an opening, a batch of 10 paths and a closing give {"OPEN_FLOW_REQUEST", "DATA
    // 10", "CLOSE_FLOW_REQUEST"}.
    std::vector<std::string> trace;
    for (const client_t& message : sent) {
        if (message.tag() == client_t::FLOW_DATA_NOTIFICATION)
            trace.push_back("DATA " + std::to_string(message.flow_path_size()));
        else
            trace.push_back(client_t::ClientMessageTag_Name(message.tag()));
    }
    return trace;
}

class flow_client_test : public listening_peer_fixture {
protected:
    // Carries no error, so each test sets the code it needs, or none.
    server_t alarm() const
    {
        server_t message;
        message.set_tag(server_t::FLOW_ALARM);
        return message;
    }

    // Opens a flow on the played peer, which has already queued `replies`.
    std::exception_ptr run_against(const std::vector<server_t>& replies)
    {
        auto flow = oc_fcheck_flow_t::connect(io_, path());
        accept();
        // The replies are written before the flow is opened, so they are already waiting when the
        // client reads its answers to the opening.
        for (const server_t& reply : replies)
            write_frame(peer(), reply);
        flow->open_flow(fc::FlowOptions(), [] {});
        // The exception that run returns is handed back only after the flow is closed, so every
        // round leaves no flow open.
        std::exception_ptr thrown = run();
        flow->close();
        return thrown;
    }
};

TEST_F(flow_client_test, paths_go_in_batches_of_ten_and_the_rest_before_the_close)
{
    // The stand-in file checker answers the opening and the closing.
    standin_fcheck_clients_t checker(dir_ + "/fc");
    // Each case is a number of paths and the batches expected between the opening and the closing;
    // for example, 25 paths give two full batches of ten and then a batch of 5.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {0, {}},
        {10, {"DATA 10"}},
        {11, {"DATA 10", "DATA 1"}},
        {25, {"DATA 10", "DATA 10", "DATA 5"}},
    };
    std::size_t seen = 0;
    for (const auto& [paths, batches] : cases) {
        auto flow = oc_fcheck_flow_t::connect(io_, dir_ + "/fc");
        bool closed = false;
        fc::FlowOptions options;
        options.add_included_path("/");
        // paths is copied in by an init-capture, since a structured binding cannot be captured by
        // name before C++20.
        flow->open_flow(options, [&, paths = paths] {
            for (int i = 0; i < paths; ++i)
                flow->add_path("/f" + std::to_string(i));
            // Closing after the adds means any partial batch must be sent before the closing
            // request, as the expected traces show.
            flow->close_flow([&] {
                closed = true;
                flow->close();
            });
        });
        ASSERT_EQ(run(), nullptr);
        EXPECT_TRUE(closed);

        std::vector<client_t> sent = checker.requests();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(seen));
        seen += sent.size();
        std::vector<std::string> expected = {"OPEN_FLOW_REQUEST"};
        expected.insert(expected.end(), batches.begin(), batches.end());
        expected.push_back("CLOSE_FLOW_REQUEST");
        EXPECT_THAT(flow_trace(sent), ElementsAreArray(expected)) << paths << " paths";
        EXPECT_EQ(sent[0].origin(), ox::APP_COMMAND_LINE_TOOL);
        EXPECT_EQ(sent[0].pid(), static_cast<unsigned>(::getpid()));
        EXPECT_FALSE(sent[0].has_serial());
        EXPECT_EQ(sent[0].flow_options().included_path(0), "/");
        if (paths == 25) {
            // With 25 paths, sent[3] is the third batch, which holds "/f20" to "/f24", so its
            // index 4 is the last path.
            EXPECT_EQ(sent[3].flow_path(4), "/f24");
        }
    }
}

TEST_F(flow_client_test, an_alarm_ends_the_flow_with_its_error)
{
    server_t denied = alarm();
    denied.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    denied.mutable_error()->set_what("not yours");
    // The alarm is the only reply, so it ends the flow before anything else arrives.
    std::exception_ptr thrown = run_against({denied});
    try {
        std::rethrow_exception(thrown);
    } catch (const cf_proto_exception_t& error) {
        EXPECT_EQ(error.code(), ox::EC_PERMISSION_DENIED);
        EXPECT_STREQ(error.what(), "not yours");
    }
    // The error reaches the caller as the thrown exception and is not also logged.
    EXPECT_TRUE(log_->lines.empty());
}

TEST_F(flow_client_test, an_alarm_without_a_failure_still_fails)
{
    server_t success = alarm();
    success.mutable_error()->set_code(ox::EC_OK);
    // An alarm with no error and one whose code is EC_OK both count as a protocol violation, with
    // one log line each.
    for (const server_t& reply : {alarm(), success}) {
        log_->lines.clear();
        EXPECT_EQ(bare_code(run_against({reply})), ox::EC_PROTOCOL_VIOLATION);
        EXPECT_THAT(log_->lines, ElementsAre("Error: FileCheck: FLOW_ALARM: Protocol violation"));
        // Closes this round's connection before the next round connects again.
        peer_.close();
    }
}

TEST_F(flow_client_test, tags_of_other_conversations_and_repeated_answers_are_unexpected)
{
    server_t opened;
    opened.set_tag(server_t::OPEN_FLOW_RESPONSE);
    server_t proxied;
    proxied.set_tag(server_t::PROXY_SCAN_RESPONSE);
    // PROXY_SCAN_RESPONSE belongs to another conversation; a second OPEN_FLOW_RESPONSE is a
    // repeated answer; each gives its own log line.
    for (const auto& [replies, line] : std::vector<std::pair<std::vector<server_t>, std::string>>{
             {{proxied}, "Error: FileCheck: unexpected PROXY_SCAN_RESPONSE received"},
             {{opened, opened}, "Error: FileCheck: unexpected OPEN_FLOW_RESPONSE received"},
         }) {
        log_->lines.clear();
        EXPECT_EQ(bare_code(run_against(replies)), ox::EC_UNEXPECTED_MESSAGE);
        EXPECT_THAT(log_->lines, ElementsAre(line));
        peer_.close();
    }
}

TEST_F(flow_client_test, a_closed_peer_disconnects_the_flow)
{
    auto flow = oc_fcheck_flow_t::connect(io_, path());
    accept();
    // The peer goes away before any flow is opened, so the run ends with the disconnection and not
    // with a protocol error.
    peer_.close();
    std::exception_ptr thrown = run();
    try {
        std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(cf_proto_code(error.code()), ox::EC_LINK_DISCONNECTED);
        EXPECT_STREQ(error.what(), "FileCheck: Link disconnected");
    }
}

class flowscan_command_test : public suite_fixture {
protected:
    std::vector<client_t> flow_requests() const
    {
        std::vector<client_t> flow;
        // START_SCAN_REQUEST messages are left out, so only the flow's own messages remain.
        for (const client_t& message : suite_->fcheck.requests())
            if (message.tag() != client_t::START_SCAN_REQUEST)
                flow.push_back(message);
        return flow;
    }
};

TEST_F(flowscan_command_test, streams_every_file_with_the_tools_options_and_prints_nothing)
{
    // The 23 new files, together with the two that the tree already holds, make the 25 paths that
    // the expected batches of 10, 10 and 5 add up to.
    for (int i = 0; i < 23; ++i)
        write(tree_ + "/sub/f" + std::to_string(i), "x");
    tool_result_t result = run_tool({"flowscan", tree_, "--OnKnownVirus=quarantine"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    std::vector<client_t> sent = flow_requests();
    EXPECT_THAT(flow_trace(sent),
                ElementsAre("OPEN_FLOW_REQUEST", "DATA 10", "DATA 10", "DATA 5", "CLOSE_FLOW_REQUEST"));
    const fc::FlowOptions& options = sent.at(0).flow_options();
    EXPECT_THAT(options.included_path(), ElementsAre("/"));
    EXPECT_TRUE(options.has_scan_timeout_ms());
    // The tool sets the timeout explicitly to zero; it is not merely left unset.
    EXPECT_EQ(options.scan_timeout_ms(), 0u);
    EXPECT_EQ(options.archive_max_level(), 8u);
    EXPECT_EQ(options.max_compression_ratio(), 3000u);
    EXPECT_TRUE(options.has_heuristic_analysis() && options.has_packer_max_level() && options.has_mail_max_level() &&
                options.has_container_max_level());
    EXPECT_EQ(options.actions().on_known_virus(), ox::FILE_ACTION_QUARANTINE);
    // The third batch carries the remaining 5 paths, after the first two batches of 20.
    EXPECT_EQ(sent.at(3).flow_path_size() + 20, 25);
    // The tool announces itself to the daemon before it opens the flow.
    auto daemon = suite_->daemon_requests();
    ASSERT_EQ(daemon.size(), 2u);
    EXPECT_EQ(daemon[1].tag(), ox::Public2VadodorMessage::MY_APPINFO_NOTIFICATION);
}

// A user links a file of root's into the tree: with actions the file
// checker would delete or quarantine whatever path it is sent, so the link is
// followed only to a file inside the given paths; a flow that only reports
// follows it.
TEST_F(flowscan_command_test, with_actions_links_out_of_the_tree_are_not_followed)
{
    const std::string root_only = dir_ + "/root-only";
    std::filesystem::create_directory(root_only);
    std::filesystem::permissions(root_only, std::filesystem::perms::owner_all);
    write(root_only + "/e.com", standin_eicar);
    std::filesystem::permissions(root_only + "/e.com",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    give_to_nobody(tree_);
    run_as_nobody({"ln", "-s", root_only + "/e.com", tree_ + "/l"});
    run_as_nobody({"ln", "-s", "sub/eicar.com", tree_ + "/in"});
    std::filesystem::create_hard_link(tree_ + "/sub/eicar.com", tree_ + "/hard");
    // Without actions the flow only reports, so the path outside the tree is sent; with any action
    // it is not.
    const struct {
        std::vector<std::string> actions;
        bool outside_sent;
    } cases[] = {
        {{}, true},
        {{"--OnKnownVirus=DELETE"}, false},
        {{"--OnKnownVirus=CURE", "--OnIncurable=QUARANTINE"}, false},
        {{"--OnHacktools=DELETE"}, false},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"flowscan", tree_};
        args.insert(args.end(), c.actions.begin(), c.actions.end());
        tool_result_t result = run_tool(args, env());
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<client_t> sent = flow_requests();
        std::multiset<std::string> paths;
        // A multiset keeps duplicates, so a path that was sent twice would fail the counts of 1
        // below.
        for (std::size_t i = seen; i < sent.size(); ++i)
            paths.insert(sent[i].flow_path().begin(), sent[i].flow_path().end());
        seen = sent.size();
        EXPECT_EQ(paths.count(root_only + "/e.com"), c.outside_sent ? 1u : 0u) << testing::PrintToString(c.actions);
        // The link inside the tree leads to a path of the tree, which is handed
        // on once; a hard link is a name of its own, which a deletion must reach too.
        EXPECT_EQ(paths.count(tree_ + "/sub/eicar.com"), 1u) << testing::PrintToString(c.actions);
        EXPECT_EQ(paths.count(tree_ + "/hard"), 1u) << testing::PrintToString(c.actions);
        if (!c.outside_sent) {
            EXPECT_THAT(result.err, HasSubstr("Symlink skipped: \"" + tree_ + "/l\""));
        }
    }
}

TEST_F(flowscan_command_test, a_tree_without_files_opens_and_closes_the_flow)
{
    std::filesystem::create_directory(tree_ + "/empty");
    // With "-d" the tool prints debug lines, which is how the closing response shows up in the
    // output.
    tool_result_t result = run_tool({"flowscan", tree_ + "/empty", "-d"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(flow_trace(flow_requests()), ElementsAre("OPEN_FLOW_REQUEST", "CLOSE_FLOW_REQUEST"));
    EXPECT_THAT(result.out, HasSubstr("Debug: FileCheck --> CLOSE_FLOW_RESPONSE\n"));
}

TEST_F(flowscan_command_test, usage_and_path_failures)
{
    tool_result_t no_path = run_tool({"flowscan"}, env());
    // A missing path is a usage error, with status 125.
    EXPECT_EQ(no_path.status, 125);
    EXPECT_EQ(no_path.err, "Error: Scan path not given\n");

    // An absolute path that does not exist is passed over; a relative one ends the command.
    std::filesystem::current_path(dir_);
    tool_result_t missing = run_tool({"flowscan", dir_ + "/gone", "gone"}, env());
    // Status 23 comes from the relative missing path; the absolute one only gives the warning.
    EXPECT_EQ(missing.status, 23);
    EXPECT_THAT(missing.err, HasSubstr("Warning: lstat: No such file or directory: \"" + dir_ + "/gone\"\n"));
}

} // namespace
