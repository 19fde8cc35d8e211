// The remote scan's end over a remote host played in the test's process:
// it waits for the checker's last answer even when no command runs, says
// "Goodbye" and calls back once; an answer for a job it never sent ends the
// command with status 11.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/recording_log.h"
#include "../ssh/fake_transport_layer.h"
#include "ctl/brief_reporter.h"
#include "ctl/ncheck_connector.h"
#include "ctl/peer_link.h"
#include "ctl/ssh_scan.h"
#include "ctl/ssh_session_pool.h"
#include "standin_fcheck_clients.h"
#include "standin_ncheck.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using ox::ssh::test::packet_t;
using ox::ssh::test::wire_t;
using testing::ElementsAre;

class ssh_scan_test : public testing::Test {
protected:
    ssh_scan_test()
    {
        cf_log_t::level_ = cf_log_t::Info;
        cf_set_log(log_);
    }
    ~ssh_scan_test() override { cf_log_t::level_ = cf_log_t::Debug; }

    void start(const std::vector<std::string>& paths, oc_ssh_scan_t& scan, std::uint32_t channels = 5)
    {
        auto pool = std::make_unique<oc_ssh_session_pool_t>(
            io_, std::make_unique<ox::ssh::test::fake_transport_layer_t>(wire_), channels);
        scan.start(std::move(pool), connector_, reporter_, paths, [this](ox::ErrorCode status) {
            ++finished_;
            status_ = status;
        });
    }
    void start(const std::vector<std::string>& paths) { start(paths, scan_); }

    // Plays the remote side of the command whose channel was opened last:
    // it prints `output` and ends.
    void serve(const std::string& output)
    {
        const std::vector<std::string> sent = wire_->take_sent();
        const auto open = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& p) { return p[0] == 90; });
        ASSERT_NE(open, sent.rend());
        const std::uint32_t local_id = static_cast<std::uint8_t>((*open)[15]);
        const std::uint32_t remote_id = 100 + local_id;
        ASSERT_TRUE(wire_->deliver(packet_t(91).u32(local_id).u32(remote_id).u32(1 << 20).u32(32768)));
        ASSERT_EQ(wire_->sent.back()[0], 98);
        for (const std::string& payload :
             {std::string(packet_t(99).u32(local_id)), std::string(packet_t(94).u32(local_id).str(output)),
              std::string(packet_t(96).u32(local_id)),
              std::string(packet_t(98).u32(local_id).str("exit-status").boolean(false).u32(0)),
              std::string(packet_t(97).u32(local_id))})
            ASSERT_TRUE(wire_->deliver(payload));
    }

    // Plays the remote host while the client opens channels: each command
    // prints what `answer` gives for it and ends. Returns the commands.
    std::vector<std::string> play(const std::function<std::string(const std::string&)>& answer)
    {
        std::vector<std::string> commands;
        for (io_.poll(); !finished_; io_.poll()) {
            const std::vector<std::string> opened = wire_->take_sent();
            const auto open = std::find_if(opened.begin(), opened.end(), [](const std::string& p) { return p[0] == 90; });
            if (open == opened.end())
                break;
            const std::uint32_t local_id = static_cast<std::uint8_t>((*open)[15]);
            EXPECT_TRUE(wire_->deliver(packet_t(91).u32(local_id).u32(local_id).u32(1 << 20).u32(32768)));
            const std::string exec = wire_->sent.back();
            // Type, recipient, "exec", want-reply, then the command.
            commands.push_back(exec.substr(18));
            const std::string output = answer(commands.back());
            EXPECT_TRUE(wire_->deliver(packet_t(99).u32(local_id)));
            // An empty output is no data at all; a long one comes in packets
            // of the channel's size.
            for (std::size_t at = 0; at < output.size(); at += 32768)
                EXPECT_TRUE(wire_->deliver(packet_t(94).u32(local_id).str(output.substr(at, 32768))));
            // The client may have closed the channel and ended the scan already.
            wire_->deliver(packet_t(96).u32(local_id));
            wire_->deliver(packet_t(98).u32(local_id).str("exit-status").boolean(false).u32(0));
            wire_->deliver(packet_t(97).u32(local_id));
        }
        return commands;
    }

    temp_dir_t dir_{"rscn-"};
    standin_ncheck_t checker_{dir_.path().string() + "/ncheck"};
    boost::asio::io_context io_;
    std::shared_ptr<wire_t> wire_ = std::make_shared<wire_t>();
    std::shared_ptr<oc_ncheck_connector_t> connector_ =
        oc_ncheck_connector_t::connect(io_, dir_.path().string() + "/ncheck", false);
    std::shared_ptr<oc_reporter_t> reporter_ = std::make_shared<oc_brief_reporter_t>();
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
    oc_ssh_scan_t scan_;
    int finished_ = 0;
    ox::ErrorCode status_ = ox::EC_OK;
};

TEST_F(ssh_scan_test, ends_once_the_checker_has_answered_even_when_no_command_runs)
{
    start({"/remote/file"});
    serve("1:2 regular file\next4\n");
    serve(standin_eicar);
    // The last command has closed: nothing runs or waits, but the file's
    // verdict (asked for, not yet answered: the loop has not run) is to come.
    EXPECT_TRUE(log_->lines.empty());
    EXPECT_EQ(finished_, 0);
    EXPECT_FALSE(wire_->disconnect);
    ASSERT_TRUE(wait_until([&] {
        io_.poll();
        return finished_ > 0;
    }));
    io_.poll();
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(wire_->disconnect, std::make_optional(std::make_pair(11u, std::string("Goodbye"))));
    EXPECT_THAT(log_->lines,
                ElementsAre("Info: /remote/file - infected with EICAR Test File (NOT a Virus!)"));
}

TEST_F(ssh_scan_test, without_work_it_ends_at_once_and_an_unknown_answer_is_a_fault)
{
    start({"relative", "PROC"});
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(wire_->disconnect, std::make_optional(std::make_pair(11u, std::string("Goodbye"))));
    ox::ScanReport report;
    try {
        scan_.on_scan_response(7, report);
        FAIL() << "no fault";
    } catch (const oc_peer_fault_t& fault) {
        EXPECT_EQ(fault.code, ox::EC_UNEXPECTED_MESSAGE);
    }
    EXPECT_THROW(scan_.on_data_chunk(7, "x"), oc_peer_fault_t);
    EXPECT_THROW(scan_.on_data_size(7, 1), oc_peer_fault_t);
    // An alarm for a job never opened changes nothing.
    scan_.on_alarm(9, ox::Error());
    EXPECT_EQ(finished_, 1);
}

TEST_F(ssh_scan_test, a_channel_that_does_not_open_within_the_scan_timeout_is_its_paths_error)
{
    // One channel, 50 ms of silence at most.
    auto pool = std::make_unique<oc_ssh_session_pool_t>(
        io_, std::make_unique<ox::ssh::test::fake_transport_layer_t>(wire_), 1, std::chrono::milliseconds(50));
    scan_.start(std::move(pool), connector_, reporter_, {"/remote/late", "/remote/file"},
                [this](ox::ErrorCode) { ++finished_; });
    // The server does not answer the first open: its path fails and the
    // second path gets the channel.
    const auto opens = [&] {
        return std::count_if(wire_->sent.begin(), wire_->sent.end(), [](const std::string& p) { return p[0] == 90; });
    };
    ASSERT_TRUE(wait_until(
        [&] {
            io_.poll();
            return opens() == 2;
        },
        std::chrono::seconds(10)));
    // Its answer comes late: that channel is closed at once.
    ASSERT_TRUE(wire_->deliver(packet_t(91).u32(0).u32(100).u32(1 << 20).u32(32768)));
    EXPECT_EQ(wire_->sent.back(), std::string(packet_t(97).u32(100)));
    serve("1:2 regular file\next4\n");
    serve("content");
    ASSERT_TRUE(wait_until([&] {
        io_.poll();
        return finished_ > 0;
    }));
    EXPECT_THAT(log_->lines, ElementsAre("Warning: Exec 'ls -a \"/remote/late\"': Scan timeout expired",
                                         "Info: /remote/late - Scan timeout expired", "Info: /remote/file - Ok"));
}

// The path that a remote command of the walk names (without quotes).
std::string named_path(const std::string& command)
{
    const std::size_t quote = command.find("p='") + 3;
    return command.substr(quote, command.find('\'', quote) - quote);
}

bool is_listing(const std::string& command)
{
    return command.find("ls -A") != std::string::npos;
}

// "ls <path>" or "cat <path>" for a remote command of the walk.
std::string what_runs(const std::string& command)
{
    return (is_listing(command) ? "ls " : "cat ") + named_path(command);
}

TEST_F(ssh_scan_test, pending_work_stays_bounded_the_listing_stopping_and_resuming_after_its_last_name)
{
    const struct {
        std::size_t limit;
        std::vector<std::string> runs;
    } cases[] = {
        // Room for one pending path: each run of the listing gives one name,
        // which is typed and read before the listing goes on.
        {1,
         {"ls /d", "ls /d/f1", "cat /d/f1", "ls /d", "ls /d/f2", "cat /d/f2", "ls /d", "ls /d/f3", "cat /d/f3",
          "ls /d"}},
        // Room for all: one listing, its names in their order.
        {oc_walk_pending_limit, {"ls /d", "ls /d/f1", "cat /d/f1", "ls /d/f2", "cat /d/f2", "ls /d/f3", "cat /d/f3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        wire_ = std::make_shared<wire_t>();
        finished_ = 0;
        log_->lines.clear();
        oc_ssh_scan_t scan(c.limit);
        start({"/d"}, scan, 1);
        const std::vector<std::string> commands = play([](const std::string& command) -> std::string {
            if (command.find("p='/d';") != std::string::npos)
                return "1:1 directory\next4\nf1\nf1\nf1\nf2\nf3\n";
            if (command.find("ls -A") != std::string::npos)
                return "1:2 regular file\next4\n";
            return "";
        });
        std::vector<std::string> runs;
        std::transform(commands.begin(), commands.end(), std::back_inserter(runs), what_runs);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(finished_, 1);
        EXPECT_THAT(log_->lines, ElementsAre("Info: /d/f1 - Ok", "Info: /d/f2 - Ok", "Info: /d/f3 - Ok"));
    }
}

// A listing of `names` (sorted) of the directory `identity`.
std::string directory_listing(const std::string& identity, const std::vector<std::string>& names)
{
    std::string output = identity + " directory\next4\n";
    for (const std::string& name : names)
        output += name + "\n";
    return output;
}

std::vector<std::string> numbered(const std::string& prefix, int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(prefix + std::to_string(1000 + i));
    return names;
}

TEST_F(ssh_scan_test, a_directory_reached_while_an_ancestors_names_fill_the_queue_is_listed_a_batch_at_a_time)
{
    // The names of /t hold the pending limit when its subfolder "0" is listed.
    std::vector<std::string> top = numbered("f", 400);
    top.insert(top.begin(), "0");
    const std::vector<std::string> sub = numbered("g", 200);
    oc_ssh_scan_t scan(64 << 10);
    start({"/t"}, scan, 1);
    const std::vector<std::string> commands = play([&](const std::string& command) -> std::string {
        if (command.find("p='/t';") != std::string::npos)
            return directory_listing("1:1", top);
        if (command.find("p='/t/0';") != std::string::npos)
            return directory_listing("2:2", sub);
        if (command.find("ls -A") != std::string::npos)
            return "1:2 regular file\next4\n";
        return "";
    });
    EXPECT_EQ(finished_, 1);
    const auto runs = [&](const std::string& run) {
        return std::count_if(commands.begin(), commands.end(), [&](const std::string& c) { return what_runs(c) == run; });
    };
    // Once per name would be 200 listings; the bound held for /t.
    EXPECT_LE(runs("ls /t/0"), 10) << runs("ls /t/0");
    EXPECT_GT(runs("ls /t"), 1);
    std::vector<std::string> expected;
    for (const std::string& name : sub)
        expected.push_back("Info: /t/0/" + name + " - Ok");
    for (const std::string& name : top)
        if (name != "0")
            expected.push_back("Info: /t/" + name + " - Ok");
    EXPECT_EQ(log_->lines, expected);
}

TEST_F(ssh_scan_test, a_directory_at_the_bottom_of_many_full_levels_is_still_listed_a_batch_at_a_time)
{
    // /n/0/0/...: 90 levels, each with its subfolder "0" and more files (of
    // long names) than one run of its listing may give once the pending work
    // is half full, which the top level fills; the bottom one holds 1,000
    // files of short names.
    constexpr int levels = 90;
    const std::string long_name(200, 'f');
    std::vector<std::string> top = numbered(long_name, 2000);
    top.insert(top.begin(), "0");
    std::vector<std::string> level = numbered(long_name, 180);
    level.insert(level.begin(), "0");
    const std::vector<std::string> bottom = numbered("f", 1000);
    std::string bottom_path = "/n";
    for (int depth = 0; depth < levels; ++depth)
        bottom_path += "/0";
    oc_ssh_scan_t scan(1 << 20);
    start({"/n"}, scan, 1);
    std::map<std::string, int> listings;
    play([&](const std::string& command) -> std::string {
        const std::string path = named_path(command);
        if (!is_listing(command))
            return "";
        if (path.find("/f") != std::string::npos)
            return "1:2 regular file\next4\n";
        ++listings[path];
        // A directory's identity: its depth.
        const std::string identity = "8:" + std::to_string(path.size());
        return directory_listing(identity, path == "/n" ? top : path == bottom_path ? bottom : level);
    });
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(log_->lines.size(), top.size() + (levels - 1) * level.size() + bottom.size() - levels);
    ASSERT_EQ(listings.size(), levels + 1u);
    for (const auto& [path, runs] : listings)
        EXPECT_GT(runs, 1) << "a level that did not fill its batch: " << path.size() / 2;
    // Once per name would be 1,000 listings; a batch holds some dozen names
    // of this length, whatever the depth.
    EXPECT_LE(listings[bottom_path], 100);
}

TEST_F(ssh_scan_test, a_resumed_listing_goes_on_only_in_the_directory_it_began_in)
{
    // What the path "/d" leads to when the listing is resumed.
    for (const std::string& now : {std::string("3:3 directory"), std::string("1:1 regular file")}) {
        SCOPED_TRACE(now);
        wire_ = std::make_shared<wire_t>();
        finished_ = 0;
        log_->lines.clear();
        // Room for one pending path: the listing is resumed after each name.
        oc_ssh_scan_t scan(1);
        start({"/d"}, scan, 1);
        int listings = 0;
        play([&](const std::string& command) -> std::string {
            if (command.find("p='/d';") == std::string::npos)
                return command.find("ls -A") != std::string::npos ? "1:2 regular file\next4\n" : "";
            return ++listings == 1 ? directory_listing("1:1", {"f1", "f2"}) : now + "\next4\n";
        });
        EXPECT_EQ(finished_, 1);
        EXPECT_EQ(status_, ox::EC_FILE_WAS_CHANGED);
        EXPECT_THAT(log_->lines, ElementsAre("Info: /d/f1 - Ok", "Warning: Exec 'ls -a \"/d\"': Directory was changed",
                                             "Info: /d - Directory was changed"));
    }
}

} // namespace
