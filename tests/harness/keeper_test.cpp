// The keeper of a test program's processes: a test that hangs after starting
// a daemon and a stand-in ends its program within seconds of its time limit,
// named, and nothing that the program started is left, also what left its
// session, runs as nobody or is sshd, while holding the program's output
// open; the system user and the folders that the test made are removed. A
// process left running fails a program that passed; no signal to the keeper
// lets one escape, and a stopped program is ended at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/wait_until.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

// What the subject printed after `label` on its line.
std::string said(const std::string& output, const std::string& label)
{
    const auto at = output.find(label);
    if (at == std::string::npos)
        return "";
    const auto start = at + label.size();
    return output.substr(start, output.find('\n', start) - start);
}

// True when a process listens on the loopback TCP port, from the kernel's table.
bool tcp_listens(unsigned port)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        // "sl local remote state ...", where state 0A is LISTEN.
        std::istringstream fields(line);
        std::string number, address, remote, state;
        if (fields >> number >> address >> remote >> state && address == local && state == "0A")
            return true;
    }
    return false;
}

TEST(keeper, a_hung_test_ends_named_within_seconds_of_its_limit_and_leaves_no_process)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "sshd, a system user and a process of nobody need root";
    // The subject's set-up (a system user, two host keys, the daemon) takes
    // more than 8 s of it in a sanitized build on a busy machine.
    const unsigned limit = 20;
    // Every process of the run inherits the mark.
    const std::string mark = std::to_string(::getpid()) + "." +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // The reader of the subject's output waits for its end, as ctest does.
    const auto start = std::chrono::steady_clock::now();
    program_process_t run(program_command_t(
        {"bash", "-c", "\"$0\" --gtest_filter=subject.hangs_after_starting_a_daemon_and_a_standin 2>&1 | cat; "
                       "echo \"status ${PIPESTATUS[0]}\"",
         ORVEX_SUBJECT},
        {{"ORVEX_TEST_TIME_LIMIT", std::to_string(limit)},
         {"GTEST_OUTPUT", ""},
         {"ORVEX_HARNESS_MARK", mark}}));
    ASSERT_TRUE(wait_until([&] { return run.out().find("ready\n") != std::string::npos || run.ended(); }))
        << run.out();
    std::string started;
    for (const std::string& process : processes_with_environment("ORVEX_HARNESS_MARK=" + mark))
        started += process + "\n";
    const unsigned port = std::stoul("0" + said(run.out(), "sshd port "));
    const bool sshd_listened = tcp_listens(port);

    const program_result_t result = run.wait(std::chrono::seconds(limit + 30));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(limit + 30));
    EXPECT_THAT(result.out, HasSubstr("== time limit of " + std::to_string(limit) + " s passed in "
                                      "subject.hangs_after_starting_a_daemon_and_a_standin\n"));
    EXPECT_THAT(result.out, HasSubstr("status 124\n"));
    EXPECT_THAT(started, HasSubstr(ORVEX_DAEMON_EXE));
    EXPECT_THAT(started, HasSubstr("ScanEngine"));
    EXPECT_THAT(started, HasSubstr("sleep"));
    EXPECT_TRUE(sshd_listened);
    EXPECT_THAT(processes_with_environment("ORVEX_HARNESS_MARK=" + mark), IsEmpty());
    // sshd, which writes over its environment, by its port.
    EXPECT_FALSE(tcp_listens(port));
    // The test's system user, which it had no chance to remove, is gone too,
    // and so are its temporary folders.
    EXPECT_EQ(::getpwnam(said(result.out, "user ").c_str()), nullptr);
    std::istringstream folders(said(result.out, "folders "));
    int count = 0;
    for (std::string folder; folders >> folder; ++count)
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_EQ(count, 2) << result.out;
}

// The subject's run of `test`, with a mark that every process it starts
// inherits, in a process group that stop signals stop.
class marked_run_t {
public:
    explicit marked_run_t(const std::string& test)
        : mark_("ORVEX_HARNESS_MARK=" + std::to_string(::getpid()) + "." +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())),
          run_(program_command_t({ORVEX_SUBJECT, "--gtest_filter=" + test},
                                 {{"GTEST_OUTPUT", ""}, {"ORVEX_HARNESS_MARK", mark_.substr(mark_.find('=') + 1)}})
                   .in_own_process_group())
    {
    }

    program_process_t& run() { return run_; }
    // The processes of the run still alive, the keeper and the program too.
    std::vector<std::string> alive() const { return processes_with_environment(mark_); }

private:
    std::string mark_;
    program_process_t run_;
};

TEST(keeper, a_process_left_running_fails_a_program_that_passed_and_is_named_and_ended)
{
    marked_run_t subject("subject.passes_leaving_a_process_running");
    const program_result_t result = subject.run().wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("[  PASSED  ] 1 test."));
    EXPECT_THAT(result.err, testing::ContainsRegex("== ended what the program left running, a fault of its tests: "
                                                   "[0-9]+ \\(sleep\\)\n"));
    EXPECT_THAT(subject.alive(), IsEmpty());
}

// The subject's run of a test that starts a process outside its session and
// waits for ever, ended by `signal` sent to its keeper once it is ready: the
// process is named and ended, and nothing of the run is left.
program_result_t signalled_run(int signal)
{
    marked_run_t subject("subject.starts_a_process_and_waits_for_ever");
    EXPECT_TRUE(wait_until([&] { return subject.run().out().find("ready\n") != std::string::npos; }))
        << subject.run().err();
    ::kill(subject.run().pid(), signal);
    const program_result_t result = subject.run().wait(std::chrono::seconds(60));
    EXPECT_THAT(result.err, HasSubstr("(sleep)"));
    EXPECT_THAT(subject.alive(), IsEmpty());
    return result;
}

// A signal that the keeper has no use for goes to the program, which ends of
// it; the keeper ends what the program started and ends as the program did.
// Signals are counted as the kernel counts them: 32 and 33, which the C
// library keeps for its threads, end a process like any other.
TEST(keeper, any_signal_to_the_keeper_reaches_the_program_and_nothing_below_escapes)
{
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTERM, 32, 33, 34, 64}) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(signalled_run(signal).status, 128 + signal);
    }
}

// A stop signal passed on stops the program, which would then wait out the
// time limit (300 s): it is ended at once, and named.
TEST(keeper, a_stopped_program_is_ended_at_once_and_the_signal_named)
{
    for (const auto& [signal, name] : {std::pair{SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"}}) {
        SCOPED_TRACE(name);
        const program_result_t result = signalled_run(signal);
        EXPECT_EQ(result.status, 128 + signal);
        EXPECT_THAT(result.err, HasSubstr(std::string("== the program was stopped by ") + name +
                                          " in subject.starts_a_process_and_waits_for_ever, and ended\n"));
    }
}

}  // namespace
