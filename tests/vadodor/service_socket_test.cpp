// Requests for the scan engine's and the file checker's sockets: the monitor's
// waiting list, the service tasks and the stand-in as the real component.
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>

#include "common/error.h"
#include "common/lex_map.h"
#include "common/lex_value.h"
#include "vadodor/config/journal.h"
#include "vadodor/supervisor.h"
#include "supervisor_test_util.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/monitor.h"
#include "vadodor/task.h"
#include "tests/support/one_core.h"

namespace {

// The outcome of one socket request.
struct answer_t {
    // Null when the request succeeded; the tests read a failure's protocol code with
    // cf_proto_code_of and its message with cf_exception_text.
    std::exception_ptr error;
    // The socket path handed out; the failure cases expect it to be empty.
    std::string path;
    // Set only from the file checker's callback, which echoes the uid asked for even on failure;
    // scan engine answers leave it at 0.
    unsigned uid = 0;
};

// Each test starts the daemon first and sets ORVEX_STANDIN before its first request, because the
// component launched on that request inherits the environment as it is at launch.
class service_socket_test : public supervisor_fixture_t {
protected:
    cf_monitor_t& monitor() { return inventory_->monitor(); }

    // The monitor may call back before get_se_socket returns, when the engine is already current,
    // or later from the event loop, so `into` must stay alive until run_until has seen it filled.
    void ask_se(std::optional<answer_t>& into)
    {
        monitor().get_se_socket([&into](const std::exception_ptr& error, const std::string& path) {
            into = answer_t{error, path};
        });
    }

    void ask_fcheck(unsigned uid, std::optional<answer_t>& into)
    {
        monitor().get_fcheck_socket(uid, [&into](const std::exception_ptr& error, const std::string& path, unsigned got) {
            into = answer_t{error, path, got};
        });
    }

    // Dereferences alive_task without a check, so call it only while a scan engine task exists,
    // that is, after a request has launched one.
    int se_pid() { return monitor().alive_task(ox::APP_SCAN_ENGINE)->pid(); }
};

TEST_F(service_socket_test, concurrent_callers_share_one_launch_and_the_socket)
{
    start_daemon();
    ::setenv("ORVEX_STANDIN", "config;info", 1);
    std::optional<answer_t> first, second;
    ask_se(first);
    ask_se(second);
    // Both requests are made before the loop runs, so the second finds the launch already under
    // way.
    ASSERT_TRUE(run_until([&] { return first && second; }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(first->path, se_socket());
    EXPECT_EQ(second->path, se_socket());
    // One launch serves two callers: the second waits on the first one's list instead of starting
    // its own engine.
    EXPECT_EQ(log_->count("Monitor: Launch ScanEngine"), 1u);
    // Component log lines carry the name and the pid, for example ScanEngine-4321.
    std::string name = "ScanEngine-" + std::to_string(se_pid());
    EXPECT_TRUE(log_->contains(name + ": --> GET_MY_CONFIG_REQUEST"));
    EXPECT_TRUE(log_->contains(name + ": <-- GET_MY_CONFIG_RESPONSE"));

    // A current engine answers before the request returns.
    std::optional<answer_t> third;
    ask_se(third);
    // Checked without running the loop: an engine that is already ready answers inside ask_se.
    ASSERT_TRUE(third);
    EXPECT_EQ(third->path, se_socket());
}

TEST_F(service_socket_test, engine_without_fingerprint_is_not_ready)
{
    start_daemon();
    ::setenv("ORVEX_STANDIN", "config;info:plain;sleep:200;info", 1);
    int reports = 0;
    bool answered_after_first = false;
    std::optional<answer_t> answer;
    // Counts only scan engine reports that carry a config revision; the script sends two such
    // reports, and the caller must be answered only after the second.
    boost::signals2::scoped_connection counting = inventory_->appinfo_hub().appinfo.connect(
        [&](const ox::AppInfo& info) { reports += info.app() == ox::APP_SCAN_ENGINE && info.has_config_revision(); });
    ask_se(answer);
    ASSERT_TRUE(run_until([&] { return reports == 1; }));
    // Sampled right after the first report was seen, before the loop runs any further.
    answered_after_first = answer.has_value();
    ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
    EXPECT_FALSE(answered_after_first);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(answer->path, se_socket());
}

// A component that ends before it reports its configuration fails its callers
// with its exit code; an exit with status 0 is no success.
TEST_F(service_socket_test, engine_ending_before_ready_fails_callers_with_its_code)
{
    start_daemon();
    // Each script ends the engine before it is ready, either by an exit status or by a signal; the
    // expected code is how the monitor maps that end, and a status of 0 still counts as a failure.
    const std::pair<const char*, ox::ErrorCode> cases[] = {
        {"config;exit:102", ox::EC_BAD_CONFIG},
        {"config;exit:0", ox::EC_UNEXPECTED_ERROR},
        {"config;signal:11", ox::EC_APP_CRASHED},
    };
    for (const auto& [script, code] : cases) {
        SCOPED_TRACE(script);
        ::setenv("ORVEX_STANDIN", script, 1);
        std::optional<answer_t> first, second;
        ask_se(first);
        ask_se(second);
        ASSERT_TRUE(run_until([&] { return first && second; }));
        // Both callers waiting on the same failed launch get the same code.
        EXPECT_EQ(cf_proto_code_of(first->error), code);
        EXPECT_EQ(cf_proto_code_of(second->error), code);
        EXPECT_EQ(first->path, "");
    }
}

TEST_F(service_socket_test, info_without_record_stops_the_engine)
{
    start_daemon();
    ::setenv("ORVEX_STANDIN", "config;info:empty", 1);
    std::optional<answer_t> answer;
    ask_se(answer);
    // Read right after the request, while the task still exists; the engine is then expected to
    // stop because its info report has no record.
    int pid = se_pid();
    ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
    EXPECT_TRUE(log_->contains("ScanEngine-" + std::to_string(pid) +
                               ": IPC: MY_INFO_NOTIFICATION: Protocol violation"));
    EXPECT_EQ(cf_proto_code_of(answer->error), ox::EC_UNEXPECTED_ERROR);
}

TEST_F(service_socket_test, file_checker_not_installed_fails_at_once)
{
    start_daemon();
    cf_lex_map_t patch;
    // The patch itself is accepted; the missing program is noticed only when a caller asks for the
    // socket.
    patch.get("FileCheck").make_map().get("ExePath").make_list() = {(dir_.path() / "missing").string()};
    ASSERT_FALSE(inventory_->supervisor().apply_lexmap_patch(patch)->has_errors());
    std::optional<answer_t> answer;
    ask_fcheck(1000, answer);
    // Checked without running the loop: a component that is not installed is refused inside
    // ask_fcheck.
    ASSERT_TRUE(answer);
    EXPECT_EQ(cf_proto_code_of(answer->error), ox::EC_NOT_INSTALLED);
    EXPECT_EQ(cf_exception_text(answer->error), "FileCheck: Component is not installed");
    EXPECT_EQ(answer->uid, 1000u);
}

// A file checker whose program cannot run: its child ends (the failed exec)
// before the daemon has taken it over, or after. Every other launch holds the
// daemon until the child has ended; the rest are left to one processor, where
// either comes first. Whatever the order, every caller is answered with the
// failure, and the next caller launches the file checker again.
TEST_F(service_socket_test, callers_of_a_file_checker_that_cannot_run_are_all_answered)
{
    start_daemon();
    const std::filesystem::path directory = dir_.path() / "directory";
    std::filesystem::create_directory(directory);
    const std::filesystem::path not_executable = dir_.path() / "not-executable";
    write_text(not_executable.string(), "data");
    // Without execute bits, the launch reaches the child but the child's exec fails.
    ASSERT_EQ(::chmod(not_executable.c_str(), 0644), 0);
    const struct {
        std::filesystem::path exe;
        ox::ErrorCode code;
        const char* text;
    } cases[] = {
        {directory, ox::EC_BAD_EXECUTABLE, "Invalid executable file"},
        {not_executable, ox::EC_BAD_EXECUTABLE, "Invalid executable file"},
        {dir_.path() / "missing", ox::EC_NOT_INSTALLED, "Component is not installed"},
    };
    constexpr std::size_t callers = 40;
    // No wait between launches, so the 40 failing launches of each case finish within the time
    // limit.
    inventory_->timings().relaunch_delay = {};
    bool hold = false;
    // Runs after each fork. For even callers it blocks until the child has ended but is not yet
    // reaped, so the daemon learns of the end before it has taken the child over.
    monitor().set_after_fork([&hold](int pid) {
        if (hold) {
            EXPECT_TRUE(wait_ended_unreaped(pid));
        }
    });
    // With one processor, the odd callers leave the order of the child's end and the takeover to
    // the scheduler.
    scoped_one_core_t one_core;
    for (const auto& [exe, code, text] : cases) {
        cf_lex_map_t patch;
        patch.get("FileCheck").make_map().get("ExePath").make_list() = {exe.string()};
        ASSERT_FALSE(inventory_->supervisor().apply_lexmap_patch(patch)->has_errors());
        const std::size_t launches = log_->count("Monitor: Launch FileCheck");
        for (std::size_t caller = 0; caller < callers; ++caller) {
            hold = caller % 2 == 0;
            std::optional<answer_t> answer;
            ask_fcheck(1000, answer);
            ASSERT_TRUE(run_until([&] { return answer.has_value(); }, std::chrono::seconds(30)))
                << exe << ": caller " << caller << " got no answer";
            EXPECT_EQ(cf_proto_code_of(answer->error), code) << exe;
            EXPECT_TRUE(cf_exception_text(answer->error).ends_with(text)) << cf_exception_text(answer->error);
            EXPECT_EQ(answer->uid, 1000u);
        }
        // A directory or a file without execute bits is launched and fails in the child, once per
        // caller, giving 40 launches; a missing program is refused before any launch, so its count
        // must not grow.
        const bool runs = code == ox::EC_BAD_EXECUTABLE;
        EXPECT_EQ(log_->count("Monitor: Launch FileCheck") - launches, runs ? callers : 0u) << exe;
    }
}

TEST_F(service_socket_test, file_checker_makes_one_socket_per_user)
{
    start_daemon();
    ::setenv("ORVEX_STANDIN", "config;info", 1);
    std::optional<answer_t> first, second, root;
    // The two requests for uid 1000 share one socket, while uid 0 gets a socket of its own.
    ask_fcheck(1000, first);
    ask_fcheck(1000, second);
    ask_fcheck(0, root);
    ASSERT_TRUE(run_until([&] { return first && second && root; }));
    EXPECT_TRUE(std::filesystem::is_socket(first->path)) << first->path;
    EXPECT_EQ(second->path, first->path);
    EXPECT_EQ(second->uid, 1000u);
    EXPECT_TRUE(std::filesystem::is_socket(root->path)) << root->path;
    EXPECT_NE(root->path, first->path);
    EXPECT_EQ(root->uid, 0u);
    EXPECT_FALSE(first->error || second->error || root->error);
}

// The file checker is fed the scan engine's info once it has its configuration.
TEST_F(service_socket_test, file_checker_receives_the_engine_info)
{
    start_daemon();
    ::setenv("ORVEX_STANDIN", "config", 1);
    std::optional<answer_t> fcheck, engine;
    ask_fcheck(0, fcheck);
    ASSERT_TRUE(run_until([&] { return fcheck.has_value(); }));
    int fcheck_pid = monitor().alive_task(ox::APP_FILE_CHECK)->pid();
    ASSERT_TRUE(run_until([&] { return log_->contains("FileCheck-" + std::to_string(fcheck_pid) + ": <-- GET_MY_CONFIG_RESPONSE"); }));
    // The engine has not reported its info yet, so nothing has been forwarded to the file checker.
    EXPECT_FALSE(log_->contains("<-- APPINFO_NOTIFICATION"));

    ::setenv("ORVEX_STANDIN", "config;info", 1);
    // The engine launched by this request reports its info, and the daemon must pass it on to the
    // running file checker.
    ask_se(engine);
    std::string line = "FileCheck-" + std::to_string(fcheck_pid) + ": <-- APPINFO_NOTIFICATION";
    ASSERT_TRUE(run_until([&] { return engine && log_->contains(line); }));
}

} // namespace
