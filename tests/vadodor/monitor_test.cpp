// The monitor and the task base with real stand-in components.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "application.pb.h"
#include "daemon_test_util.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/monitor.h"
#include "vadodor/task.h"

namespace {

// Lists the descriptor numbers the process holds, read from the entries of /proc/<pid>/fd.
std::set<int> open_descriptors(int pid)
{
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

// The bit of a signal in a /proc status mask such as "SigIgn:\t0000000000080007".
bool in_mask(const std::string& status, const std::string& name, int signal)
{
    std::size_t at = status.find(name + ":\t");
    // Reads the 16 hex digits after "name:\t"; signal n is bit n-1, so SIGHUP (1) is bit 0.
    unsigned long long mask = std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// The live children of this process, the reaped ones gone.
std::set<int> live_children()
{
    std::set<int> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path() / "stat");
        // The command name in stat may hold spaces or parentheses, so the fields are read after
        // the last ") ": first the state, then the parent pid.
        std::size_t after_name = stat.rfind(") ");
        if (after_name == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(after_name + 2));
        char state = 0;
        int parent = 0;
        fields >> state >> parent;
        // Zombies are children that have ended but have not been reaped, so they are left out.
        if (parent == ::getpid() && state != 'Z')
            pids.insert(std::stoi(name));
    }
    return pids;
}

class monitor_test : public inventory_fixture_t {
protected:
    cf_monitor_t& monitor() { return inventory_->monitor(); }

    // Starts the scan engine with the stand-in script and waits until it runs.
    std::shared_ptr<cf_task_t> start_se(const char* script)
    {
        ::setenv("ORVEX_STANDIN", script, 1);
        monitor().ensure_running(ox::APP_SCAN_ENGINE);
        // The task is expected to exist as soon as ensure_running returns, before the loop has
        // turned.
        std::shared_ptr<cf_task_t> task = monitor().alive_task(ox::APP_SCAN_ENGINE);
        EXPECT_TRUE(task);
        return task;
    }

    // Runs the loop until the component has relayed "ready" (the end of its
    // script's set-up steps).
    bool wait_ready(const std::string& tag, int pid)
    {
        return run_until([&] { return log_->contains(tag + "-" + std::to_string(pid) + ": ready"); });
    }

    // Puts the scan engine and the web console, whose processes run `script`,
    // in the run list; their pids once both have said "ready", none when not.
    std::vector<int> run_se_and_httpd(const char* script)
    {
        ::setenv("ORVEX_STANDIN", script, 1);
        monitor().apply_runlist({ox::APP_SCAN_ENGINE, ox::APP_HTTPD});
        auto se = monitor().alive_task(ox::APP_SCAN_ENGINE);
        auto httpd = monitor().alive_task(ox::APP_HTTPD);
        // On any failure it returns an empty list, which callers catch by checking for two pids.
        if (!se || !httpd || !wait_ready("SE", se->pid()) || !wait_ready("HT", httpd->pid()))
            return {};
        return {se->pid(), httpd->pid()};
    }

    // What the scan engine of `pid` wrote to its standard error, as relayed.
    std::vector<std::string> relayed_by(int pid) const
    {
        const std::string tag = "SE-" + std::to_string(pid) + ": ";
        std::vector<std::string> relayed;
        for (const std::string& line : log_->lines())
            if (line.starts_with(tag))
                relayed.push_back(line.substr(tag.size()));
        return relayed;
    }

    // Records every termination report: (pid, code).
    std::vector<std::pair<int, ox::ErrorCode>> ends_;
    // report_terminated is static and shared by all hubs; the scoped connection cuts it when the
    // fixture goes, so later tests do not write into a dead vector.
    boost::signals2::scoped_connection ends_connection_ = cf_appinfo_hub_t::report_terminated.connect(
        [this](ox::Application, int pid, ox::ErrorCode code) { ends_.emplace_back(pid, code); });
};

TEST_F(monitor_test, launched_component_sees_the_launch_contract)
{
    auto task = start_se("say:ready");
    int pid = task->pid();
    std::string proc = "/proc/" + std::to_string(pid);
    // Once the program speaks, the loader has closed what it opened.
    ASSERT_TRUE(run_until([&] { return log_->contains("SE-" + std::to_string(pid) + ": ready"); }));
    // argv[0] alone, "ScanEngine" with its terminating zero: 11 bytes.
    EXPECT_EQ(read_file(proc + "/cmdline"), std::string("ScanEngine", 11));

    std::string environ = read_file(proc + "/environ");
    std::size_t at = environ.find("COM_ORVEX_MONITOR=");
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of "COM_ORVEX_MONITOR="; stoi reads the descriptor number that follows it.
    int ipc_fd = std::stoi(environ.substr(at + 18));
    EXPECT_NE(ipc_fd, 19);
    // Only the three standard streams and the monitor channel may be inherited.
    EXPECT_EQ(open_descriptors(pid), (std::set<int>{0, 1, 2, ipc_fd}));
    // The child leads its own process group.
    EXPECT_EQ(::getpgid(pid), pid);
    std::string status = read_file(proc + "/status");
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP})
        EXPECT_TRUE(in_mask(status, "SigIgn", signal)) << signal;
    EXPECT_TRUE(log_->contains("Info: ScanEngine started with pid=" + std::to_string(pid)));
}

// The file exists but cannot be executed, so exec fails in the child; that end is given its own
// code and does not lead to a relaunch.
TEST_F(monitor_test, failed_exec_ends_with_104_and_is_not_relaunched)
{
    std::string path = (dir_.path() / "not-executable").string();
    std::ofstream(path) << "data";
    ::chmod(path.c_str(), 0644);
    monitor().set_exe_lookup([&](ox::Application) { return path; });
    monitor().apply_runlist({ox::APP_SCAN_ENGINE});
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    // A predicate that is never true just runs the loop for 200 ms, time in which a wrong relaunch
    // would show.
    run_until([] { return false; }, std::chrono::milliseconds(200));

    EXPECT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].second, ox::EC_BAD_EXECUTABLE);
    EXPECT_TRUE(log_->contains("Can not run \"" + path + "\": exec: Permission denied"));
    EXPECT_EQ(log_->count("started with pid="), 1u);
}

// Signal 11 at every start: eleven launches, the first relaunch at once and nine after a delay of
// 0 s, then the component is given up as broken.
TEST_F(monitor_test, crashing_component_is_relaunched_until_broken)
{
    ::setenv("ORVEX_STANDIN", "signal:11", 1);
    monitor().apply_runlist({ox::APP_SCAN_ENGINE});
    ASSERT_TRUE(run_until([&] { return log_->contains("Decided to be broken"); }));
    run_until([] { return false; }, std::chrono::milliseconds(200));

    EXPECT_TRUE(log_->contains("Warning: Monitor: ScanEngine: Decided to be broken"));
    EXPECT_EQ(log_->count("started with pid="), 11u);
    EXPECT_EQ(log_->count("Relaunching now"), 1u);
    EXPECT_EQ(log_->count("Relaunching after 0s"), 9u);
    EXPECT_EQ(ends_.size(), 11u);
    for (const auto& [pid, code] : ends_)
        EXPECT_EQ(code, ox::EC_APP_CRASHED);
}

TEST_F(monitor_test, ends_that_no_relaunch_mends_stop_relaunching)
{
    ::setenv("ORVEX_STANDIN", "exit:102", 1);
    monitor().apply_runlist({ox::APP_SCAN_ENGINE});
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    run_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].second, ox::EC_BAD_CONFIG);
    EXPECT_EQ(log_->count("started with pid="), 1u);
}

TEST_F(monitor_test, standard_error_lines_are_relayed_with_tag_and_pid)
{
    auto task = start_se("say:abc;say:;say:two words;raw:unfinished;exit:3");
    ASSERT_TRUE(run_until([&] { return !ends_.empty() && log_->contains("Log disconnected"); }));
    // An empty "say" is relayed as "\n"; the raw text without a line feed is never relayed before
    // the exit.
    EXPECT_EQ(relayed_by(task->pid()), (std::vector<std::string>{"abc", "\n", "two words"}));
}

// A component that relays a hostile text: a title sequence, a clear-screen,
// a C1 CSI, a byte that is no UTF-8 and a carriage return that would show a
// forged daemon line on `tail -f`.
TEST_F(monitor_test, relayed_lines_are_escaped_but_for_their_line_feed)
{
    const std::string forged = "2026-Dec-14 16:00:00 [1] Notice: Exit with status 0 (Success)";
    // Expected below: ESC becomes \033, BEL \a, byte 0x9b \233, 0xff \377, CR \r and a backslash
    // is doubled, so the forged text stays on the relayed line.
    const std::string hostile = "hello\x1b]0;pwned\a\x1b[2J\x9b" "31m\xff\r" + forged + " C:\\dir";
    std::string hex;
    for (unsigned char c : hostile) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    auto task = start_se(("say-hex:" + hex + ";say:;exit:3").c_str());
    ASSERT_TRUE(run_until([&] { return !ends_.empty() && log_->contains("Log disconnected"); }));
    EXPECT_EQ(relayed_by(task->pid()), (std::vector<std::string>{
                           "hello\\033]0;pwned\\a\\033[2J\\23331m\\377\\r" + forged + " C:\\\\dir", "\n"}));
}

TEST_F(monitor_test, a_line_without_line_feed_is_cut_at_64_kib)
{
    // 70000 bytes with no line feed: a line of exactly max_log_line bytes is relayed, and no
    // relayed line is longer.
    auto task = start_se("flood:70000;exit:3");
    ASSERT_TRUE(run_until([&] { return !ends_.empty() && log_->contains("Log disconnected"); }));
    std::string tag = "SE-" + std::to_string(task->pid()) + ": ";
    EXPECT_TRUE(log_->contains(tag + std::string(cf_task_t::max_log_line, 'x')));
    for (const std::string& line : log_->lines())
        EXPECT_LE(line.size(), tag.size() + cf_task_t::max_log_line);
}

TEST_F(monitor_test, terminate_is_planned_and_a_deaf_component_is_killed_after_the_escort)
{
    auto task = start_se("ignore-term;say:ready");
    ASSERT_TRUE(wait_ready("SE", task->pid()));
    monitor().terminate(ox::APP_SCAN_ENGINE);
    // A second terminate while the first is under way sends no second SIGTERM.
    monitor().terminate(ox::APP_SCAN_ENGINE);
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    EXPECT_EQ(log_->count("SIGTERM sent"), 1u);
    EXPECT_TRUE(log_->contains("SIGKILL sent"));
    EXPECT_EQ(ends_.back().second, ox::EC_APP_TERMINATED);

    ends_.clear();
    // An empty script honours SIGTERM, so this end counts as planned and is reported with EC_OK.
    start_se("");
    monitor().terminate(ox::APP_SCAN_ENGINE);
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    EXPECT_TRUE(log_->contains("Planned termination"));
    EXPECT_EQ(ends_.back().second, ox::EC_OK);
}

TEST_F(monitor_test, exit_zero_counts_as_expected_only_within_the_reload_window)
{
    // An empty run list, so that the monitor does not relaunch the engine once it exits.
    monitor().apply_runlist({});
    auto task = start_se("hup-exit;info");
    // Config revision 1 in the engine's record shows that it has spoken; only then does a reload
    // send it SIGHUP.
    ASSERT_TRUE(run_until([&] {
        for (const ox::AppInfo& info : inventory_->appinfo_hub().infos())
            if (info.pid() == task->pid() && info.config_revision() == 1)
                return true;
        return false;
    }));
    monitor().add_reload({ox::APP_SCAN_ENGINE});
    monitor().emit_reload();
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    EXPECT_TRUE(log_->contains("SIGHUP sent"));
    EXPECT_TRUE(log_->contains("Expected termination"));
    EXPECT_EQ(ends_.back().second, ox::EC_OK);

    ends_.clear();
    // The same exit 0 without a reload under way is unexpected and is reported as an error.
    start_se("exit:0");
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    EXPECT_TRUE(log_->contains("Unexpected termination with 0 (Success)"));
    EXPECT_EQ(ends_.back().second, ox::EC_UNEXPECTED_ERROR);
}

TEST_F(monitor_test, a_component_that_never_spoke_gets_no_sighup)
{
    // The engine relays "ready" on standard error but sends no info record, so no reload signal is
    // sent and it keeps running.
    auto task = start_se("hup-exit;say:ready");
    ASSERT_TRUE(wait_ready("SE", task->pid()));
    monitor().add_reload({ox::APP_SCAN_ENGINE});
    monitor().emit_reload();
    EXPECT_FALSE(log_->contains("SIGHUP sent"));
    EXPECT_TRUE(monitor().alive_task(ox::APP_SCAN_ENGINE));
}

TEST_F(monitor_test, shutdown_waits_for_components_and_relaunches_nothing)
{
    const std::vector<int> pids = run_se_and_httpd("ignore-term;say:ready");
    ASSERT_EQ(pids.size(), 2u);

    // Destroying the inventory shuts down synchronously: both components ignore SIGTERM and are
    // killed, neither is relaunched, and no termination reports are sent.
    inventory_.reset();
    for (int pid : pids)
        EXPECT_NE(::kill(pid, 0), 0) << pid;
    EXPECT_EQ(log_->count("SIGKILL sent"), 2u);
    EXPECT_EQ(log_->count("started with pid="), 2u);
    EXPECT_TRUE(ends_.empty());
    EXPECT_TRUE(log_->contains("Debug: Inventory: destroyed"));
}

TEST_F(monitor_test, a_component_that_leaves_the_run_list_stops_unless_it_serves_on_demand)
{
    const std::vector<int> pids = run_se_and_httpd("say:ready");
    ASSERT_EQ(pids.size(), 2u);
    const int se_pid = pids[0];
    const int httpd_pid = pids[1];

    // HTTPD leaving the run list is stopped with EC_OK, while the scan engine keeps running under
    // the same pid.
    monitor().apply_runlist({});
    ASSERT_TRUE(run_until([&] { return !ends_.empty(); }));
    EXPECT_EQ(ends_, (std::vector<std::pair<int, ox::ErrorCode>>{{httpd_pid, ox::EC_OK}}));
    EXPECT_FALSE(monitor().alive_task(ox::APP_HTTPD));
    auto se = monitor().alive_task(ox::APP_SCAN_ENGINE);
    ASSERT_TRUE(se);
    EXPECT_EQ(se->pid(), se_pid);
    EXPECT_EQ(::kill(se_pid, 0), 0);
}

TEST_F(monitor_test, components_that_cannot_start_are_reported_with_pid_0)
{
    // An empty executable path counts as not installed; MacWarden is refused as unsupported before
    // any lookup matters; both ends carry pid 0.
    monitor().set_exe_lookup([](ox::Application) { return std::string(); });
    monitor().apply_runlist({ox::APP_SCAN_ENGINE, ox::APP_MAC_WARDEN});
    EXPECT_TRUE(log_->contains("Warning: Monitor: ScanEngine: Component is not installed"));
    EXPECT_TRUE(log_->contains("Warning: Monitor: MacWarden: Non-supported OS"));
    EXPECT_EQ(ends_, (std::vector<std::pair<int, ox::ErrorCode>>{{0, ox::EC_NOT_INSTALLED}, {0, ox::EC_NON_SUPPORTED_OS}}));
    // The command line tool is not run by the monitor, so it cannot be terminated, and only a
    // warning is logged.
    monitor().terminate(ox::APP_COMMAND_LINE_TOOL);
    EXPECT_TRUE(log_->contains("Warning: Monitor: Ctl: Can not terminate"));
}

// The child ends before the parent attaches it: its end is reported inside the
// launch, and the relaunch it calls for must not be lost to the outer launch.
TEST_F(monitor_test, a_child_that_ends_before_attach_is_replaced_by_one_tracked_process)
{
    std::string first = (dir_.path() / "first").string();
    ::setenv("ORVEX_STANDIN", ("once:" + first + ";exit:3;say:ready").c_str(), 1);
    int forks = 0;
    // Only the first fork is held until its child has ended but is not yet reaped, so the parent
    // sees that end while it is still inside the launch.
    monitor().set_after_fork([&](int pid) {
        if (forks++ > 0)
            return;
        EXPECT_TRUE(wait_ended_unreaped(pid));
    });
    monitor().apply_runlist({ox::APP_SCAN_ENGINE});

    std::shared_ptr<cf_task_t> task = monitor().alive_task(ox::APP_SCAN_ENGINE);
    ASSERT_TRUE(task);
    ASSERT_TRUE(wait_ready("SE", task->pid()));
    EXPECT_EQ(ends_.size(), 1u);
    EXPECT_EQ(live_children(), std::set<int>{task->pid()});

    // The next run list finds the tracked process and starts no other.
    monitor().apply_runlist({ox::APP_SCAN_ENGINE});
    EXPECT_EQ(monitor().alive_task(ox::APP_SCAN_ENGINE), task);
    EXPECT_EQ(live_children(), std::set<int>{task->pid()});
    // Two starts in all: the child that ended early and the one that replaced it.
    EXPECT_EQ(log_->count("ScanEngine started with pid="), 2u);
}

} // namespace
