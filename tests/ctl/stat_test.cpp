// orvex-ctl stat on a terminal under tmux: the load display and the RedIdovo
// display draw what the daemon publishes, keys change the order and q ends
// the command with status 5; and the short number forms they draw.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ctl/humanize.h"
#include "info_fixture.h"
#include "ncheck_appstat.pb.h"
#include "root_appstat.pb.h"
#include "tmux_session.h"
#include "tool_process.h"

namespace {

using testing::HasSubstr;
using reply_t = ox::Vadodor2PublicMessage;

TEST(humanize, keeps_three_digits_and_a_unit)
{
    const std::pair<double, std::string> base_1000[] = {
        {0, "0.00"}, {5, "5.00"}, {1000, "1000.0"}, {1001, "1.00K"}, {12345, "12.3K"}, {1000000, "1000.0K"},
        {3e18, "3.00E"},
    };
    for (const auto& [value, text] : base_1000)
        EXPECT_EQ(oc_humanize(value), text) << value;
    EXPECT_EQ(oc_humanize_1024(1536), "1.50K");
    EXPECT_EQ(oc_humanize_1024(1024), "1024.0");
    EXPECT_EQ(oc_humanize(1e21), "1000.0E");
    EXPECT_THROW(oc_humanize(1.5e21), std::overflow_error);
    EXPECT_THROW(oc_humanize_1024(1.2e21 * 1.2), std::overflow_error);
}

ox::LoadAverage load(double one, double five = 0, double fifteen = 0)
{
    ox::LoadAverage average;
    average.set_av_1min(one);
    average.set_av_5min(five);
    average.set_av_15min(fifteen);
    return average;
}

class stat_command : public info_fixture {
protected:
    void TearDown() override
    {
        stop_feeding();
        info_fixture::TearDown();
    }

    std::string command(const std::string& options) const
    {
        std::string line = "env";
        for (const auto& [name, value] : env())
            line += " " + name + "=" + value;
        return line + " " + ORVEX_CTL + " stat" + options;
    }

    // Sends `stats`, in one notification, to the tool again and again, one
    // `period` apart: the load display reads keys only when statistics arrive.
    void feed(const std::vector<ox::AppStat>& stats, std::chrono::milliseconds period = std::chrono::milliseconds(50))
    {
        stop_feeding();
        reply_t notification;
        notification.set_tag(reply_t::STAT_NOTIFICATION);
        for (const ox::AppStat& stat : stats)
            *notification.add_stat() = stat;
        feeding_ = true;
        feeder_ = std::thread([this, notification, period] {
            const auto step = std::chrono::milliseconds(50);
            while (feeding_) {
                daemon_->notify(notification);
                for (auto waited = step; feeding_ && waited <= period; waited += step)
                    std::this_thread::sleep_for(step);
            }
        });
    }

    void stop_feeding()
    {
        feeding_ = false;
        if (feeder_.joinable())
            feeder_.join();
    }

    static ox::AppStat root_stat(const std::vector<ox::ScanLoadAverage>& loads)
    {
        ox::AppStat stat;
        stat.set_app(ox::APP_VADODOR);
        stat.set_pid(1);
        for (const auto& one : loads)
            *stat.MutableExtension(ox::root_stat)->add_scan_load_average() = one;
        return stat;
    }

    static ox::ScanLoadAverage origin(int app, double files, double cached = 0, double errors = 0)
    {
        ox::ScanLoadAverage average;
        average.set_origin(static_cast<ox::Application>(app));
        *average.mutable_files_scanned() = load(files, files / 2, files / 4);
        *average.mutable_bytes_scanned() = load(0);
        *average.mutable_cache_hit_files() = load(cached);
        *average.mutable_errors() = load(errors);
        return average;
    }

    static ox::AppStat ncheck_stat(const std::vector<std::tuple<int, unsigned, std::uint64_t>>& clients,
                                   const std::string& peer_out = "", const std::string& peer_in = "")
    {
        ox::AppStat stat;
        stat.set_app(ox::APP_NET_CHECK);
        stat.set_pid(6);
        auto* ncheck = stat.MutableExtension(ox::ncheck_appstat);
        auto counters = [](ox::NCheckScanStat* scan, std::uint64_t files) {
            scan->set_scanned_files(files);
            scan->set_scanned_bytes(files * 2048);
            scan->set_bytes_received(files * 1024);
            scan->set_bytes_sent(0);
            auto* error = scan->add_error();
            error->set_code(ox::SE_FILE_NOT_FOUND);
            error->set_count(1);
        };
        for (const auto& [app, pid, files] : clients) {
            auto* client = ncheck->add_client();
            client->set_origin(static_cast<ox::Application>(app));
            client->set_origin_pid(pid);
            counters(client->mutable_scan(), files);
        }
        if (!peer_out.empty()) {
            auto* peer = ncheck->add_peer_out();
            peer->set_endpoint(peer_out);
            counters(peer->mutable_scan(), 3);
        }
        if (!peer_in.empty()) {
            auto* peer = ncheck->add_peer_in();
            peer->set_endpoint(peer_in);
            counters(peer->mutable_scan(), 4);
        }
        return stat;
    }

    static bool shows(const tmux_session_t& terminal, const std::string& text)
    {
        return terminal.screen().find(text) != std::string::npos;
    }

    std::atomic<bool> feeding_{false};
    std::thread feeder_;
};

TEST_F(stat_command, load_display_fills_the_screen_in_the_order_of_the_keys_until_q)
{
    // 15 origins on 10 rows: the heading and the first 9.
    std::vector<ox::ScanLoadAverage> origins;
    for (int app : {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 40, 41, 42, 43, 44})
        origins.push_back(origin(app, app * 100.0));
    origins[1] = origin(2, 12345, 0, 3);
    origins[2] = origin(3, 300, 100, 1);
    tmux_session_t terminal(dir_, command(""), 80, 10);
    ASSERT_TRUE(wait_until([&] { return daemon_->followers() == 1; })) << terminal.screen();
    // Statistics of the network checker alone do not reach this display.
    feed({ncheck_stat({{2, 7, 5}})});
    feed({root_stat(origins)});

    // The screen that shows the last row was drawn whole; a later capture may
    // catch the next second's redraw half done.
    std::string screen;
    ASSERT_TRUE(wait_until([&] {
        screen = terminal.screen();
        return screen.find("SNMPD") != std::string::npos;
    })) << screen;
    EXPECT_THAT(screen, HasSubstr("Name               Load Average              Cache    Errors\n"));
    EXPECT_THAT(screen, HasSubstr("ScanEngine         12.3K,  6.17K,  3.09K      0.0%      3.00\n"));
    EXPECT_THAT(screen, HasSubstr("FileCheck          300.0,  150.0,   75.0     25.0%      1.00\n"));
    EXPECT_THAT(screen, HasSubstr("ClamD"));
    EXPECT_THAT(screen, testing::Not(HasSubstr("ICAPD")));

    // By files scanned, most first.
    terminal.keys("F");
    ASSERT_TRUE(wait_until([&] {
        std::string now = terminal.screen();
        return now.find("Antispam") != std::string::npos && now.find("ScanEngine") < now.find("Antispam");
    }))
        << terminal.screen();
    EXPECT_THAT(terminal.screen(), HasSubstr("Antispam"));
    EXPECT_THAT(terminal.screen(), testing::Not(HasSubstr("VadodoR")));

    // The figures follow what the daemon publishes.
    origins[1] = origin(2, 54321);
    feed({root_stat(origins)});
    ASSERT_TRUE(wait_until([&] { return shows(terminal, "ScanEngine         54.3K,  27.2K,  13.6K      0.0%      0.00"); }))
        << terminal.screen();

    terminal.keys("q");
    ASSERT_TRUE(wait_until([&] { return !terminal.status().empty(); })) << terminal.screen();
    EXPECT_EQ(terminal.status(), "5");
}

TEST_F(stat_command, redidovo_display_sums_each_client_and_peer_once_a_second)
{
    tmux_session_t terminal(dir_, command(" --Redidovo"), 80, 24);
    ASSERT_TRUE(wait_until([&] { return daemon_->followers() == 1; })) << terminal.screen();
    // The load statistics are not for this display. A second's sums show for
    // that second only, which a capture may miss: the notification comes
    // again until a screen shows them, more than a second apart, so that no
    // second sums two of them.
    feed({root_stat({origin(2, 1)}), ncheck_stat({{2, 7, 5}, {3, 9, 1}, {2, 7, 6}}, "10.0.0.1:80", "10.0.0.2:81")},
         std::chrono::milliseconds(1500));

    // A capture may catch a screen half drawn: the test waits for one screen
    // that shows every block whole.
    const std::vector<std::string> blocks = {
        "                             Local clients:\n"
        "Application   PID      Files   Bytes     In    Out Errors\n"
        "ScanEngine      7       11.0   22.0K  11.0K   0.00   2.00\n"
        "FileCheck       9       1.00   2.00K 1024.0   0.00   1.00\n",
        "Peers to remote sites:\n"
        "Endpoint               Files   Bytes     In    Out Errors\n"
        "10.0.0.1:80             3.00   6.00K  3.00K   0.00   1.00\n",
        "Peers from remote sites:\n"
        "Endpoint               Files   Bytes     In    Out Errors\n"
        "10.0.0.2:81             4.00   8.00K  4.00K   0.00   1.00\n"};
    std::string screen;
    ASSERT_TRUE(wait_until([&] {
        screen = terminal.screen();
        return std::all_of(blocks.begin(), blocks.end(),
                           [&](const std::string& block) { return screen.find(block) != std::string::npos; });
    })) << screen;
    stop_feeding();
    // Each second shows what arrived since the last one.
    ASSERT_TRUE(wait_until([&] { return !shows(terminal, "ScanEngine"); })) << terminal.screen();

    // Ascending by files scanned.
    terminal.keys("f");
    feed({ncheck_stat({{2, 7, 5}, {3, 9, 1}})});
    ASSERT_TRUE(wait_until([&] {
        std::string now = terminal.screen();
        return now.find("FileCheck") != std::string::npos && now.find("FileCheck") < now.find("ScanEngine");
    })) << terminal.screen();
    stop_feeding();

    terminal.keys("Q");
    ASSERT_TRUE(wait_until([&] { return !terminal.status().empty(); })) << terminal.screen();
    EXPECT_EQ(terminal.status(), "5");
}

TEST_F(stat_command, ctrl_c_ends_it_as_it_ends_the_other_commands)
{
    // Also where standard input is not the terminal, and where SIGINT came
    // ignored, as a shell script leaves it to a job it starts in the background.
    tmux_session_t terminal(dir_, "trap '' INT; " + command(" </dev/null"), 80, 10);
    ASSERT_TRUE(wait_until([&] { return daemon_->followers() == 1; })) << terminal.screen();
    terminal.keys("C-c");
    ASSERT_TRUE(wait_until([&] { return !terminal.status().empty(); })) << terminal.screen();
    EXPECT_EQ(terminal.status(), std::to_string(ox::EC_INTERRUPTED_BY_USER));
}

TEST_F(stat_command, refuses_a_debug_option_and_a_terminal_it_cannot_use)
{
    tool_result_t result = run_tool({"stat", "-d"}, env());
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.out, "");

    auto unknown_terminal = env();
    unknown_terminal["TERM"] = "no-such-terminal";
    result = run_tool({"stat"}, unknown_terminal);
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: Failed to initialize display\n");
}

} // namespace
