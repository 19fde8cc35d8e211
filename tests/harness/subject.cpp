// The subject of the harness's tests: a test program with the shared test
// main whose tests misbehave on purpose. ctest never runs it; the harness's
// tests run one test of it at a time (--gtest_filter) and watch what the
// test main, its keeper and the test command make of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "tests/ssh/sshd_peer.h"
#include "tests/support/process_state.h"
#include "tests/support/program.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

void run_shell(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// True when a process below the keeper (the program's parent) runs `name`.
bool keeper_has_child_running(const std::string& name)
{
    const std::string parent = std::to_string(::getppid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string().front())))
            continue;
        const std::string stat = read_file(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold anything, so it ends at the last ')'.
        std::istringstream after(stat.substr(std::min(stat.rfind(')'), stat.size())));
        std::string closing, state, ppid;
        if (after >> closing >> state >> ppid && ppid == parent && stat.find(" (" + name + ") ") != std::string::npos)
            return true;
    }
    return false;
}

// Starts sleep outside the program's session, as a daemon leaves it, and
// returns once it runs: until the child of setsid has executed sleep it is
// still named setsid.
void start_sleep_outside_session()
{
    run_shell("setsid -f sleep 1000");
    ASSERT_TRUE(wait_until([] { return keeper_has_child_running("sleep"); }));
}

TEST(subject, passes)
{
}

// The daemon on the sample configuration; a stand-in scan engine that leaves
// its parent and its session, as a daemon does; a process of the user nobody
// that does the same; an OpenSSH server and a system user of the test's own.
// All but the daemon hold the program's output open. Then it hangs.
TEST(subject, hangs_after_starting_a_daemon_and_a_standin)
{
    ox::ssh::test::test_user_t user;
    ox::ssh::test::sshd_peer_t sshd;
    temp_dir_t dir("subject-");
    std::cout << "user " << user.name() << "\nsshd port " << sshd.port() << "\nfolders " << dir.path().string()
              << " " << sshd.directory() << std::endl;
    std::string ini = read_file(std::filesystem::path(ORVEX_SOURCE_DIR) / "scripts/sample.ini");
    for (std::size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
        ini.replace(at, 5, dir.path().string());
    std::ofstream(dir / "vadodor.ini") << ini;
    std::filesystem::create_symlink(ORVEX_STANDIN_EXE, dir / "ScanEngine");
    program_process_t daemon(program_command_t({ORVEX_DAEMON_EXE, "-c", (dir / "vadodor.ini").string()}));
    run_shell("setsid -f " + (dir / "ScanEngine").string() + " " + (dir / "se").string());
    run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups setsid -f sleep 1000");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "public") && std::filesystem::exists(dir / "se"); }))
        << daemon.err();
    std::cout << "ready" << std::endl;
    for (;;)
        ::pause();
}

// Leaves a process that left its session running, as a daemon not stopped.
TEST(subject, passes_leaving_a_process_running)
{
    start_sleep_outside_session();
}

TEST(subject, starts_a_process_and_waits_for_ever)
{
    start_sleep_outside_session();
    std::cout << "ready" << std::endl;
    for (;;)
        ::pause();
}

TEST(subject, waits_for_ever)
{
    std::cout << "program " << ::getpid() << std::endl;
    for (;;)
        ::pause();
}

TEST(subject, shows_its_signal_state)
{
    std::istringstream status(read_file("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:"))
            std::cout << line << "\n";
    }
}

std::optional<process_state_t> first;

TEST(subject, leaves_its_process_changed)
{
    first = process_state_t::now();
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ASSERT_EQ(::chdir("/"), 0);
    ::setenv("ORVEX_SUBJECT_LEFT", "1", 1);
    ::umask(077);
    rlimit files;
    ::getrlimit(RLIMIT_NOFILE, &files);
    --files.rlim_cur;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

TEST(subject, finds_its_process_as_the_first_test_found_it)
{
    ASSERT_TRUE(first);
    EXPECT_EQ(process_state_t::now().changes_from(*first), std::vector<std::string>{});
}

TEST(subject, overflows_the_heap)
{
    volatile std::size_t size = 4;
    std::unique_ptr<char[]> bytes(new char[size]);
    std::cout << static_cast<int>(bytes[size]) << std::endl;
}

TEST(subject, skips)
{
    GTEST_SKIP() << "on purpose";
}

TEST(subject, DISABLED_is_disabled)
{
}

class subject_set_up_fails : public testing::Test {
protected:
    static void SetUpTestSuite() { ADD_FAILURE() << "the suite's set-up fails"; }
};

TEST_F(subject_set_up_fails, first)
{
}

TEST_F(subject_set_up_fails, second)
{
}

// The suite's set-up changes the environment and nothing puts it back: the
// state guard fails the suite at its end, after its test passed.
class subject_suite_left_changed : public testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("ORVEX_SUBJECT_SUITE_LEFT", "1", 1); }
};

TEST_F(subject_suite_left_changed, passes)
{
}

}  // namespace
