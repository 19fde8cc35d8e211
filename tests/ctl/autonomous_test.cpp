// The tool's private children: the generated INI file, the private directory,
// the relay of the child's standard error, the connection retries and the stop.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/local/stream_protocol.hpp>

#include "common/descriptor.h"
#include "common/error.h"
#include "common/lex_map.h"
#include "ctl/log.h"
#include "ctl/se_task.h"
#include "ctl/temp_dir.h"
#include "ctl/vadodor_task.h"
#include "output_capture.h"
#include "tests/common/scoped_log_threshold.h"
#include "tests/support/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tool_process.h"
#include "vadodor/config/ini_file.h"

namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;

// Keeps every line, from the relay thread too.
class lines_log_t : public cf_log_t {
public:
    void write(level_t level, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::string(cf_log_level_name(level)) + ": " + text);
    }
    void write_child(const std::string& name, pid_t, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(name + ": " + text);
    }
    void out_of_memory() noexcept override {}

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    std::size_t count(const std::string& line) const
    {
        auto all = lines();
        return std::count(all.begin(), all.end(), line);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class autonomous_test : public testing::Test {
protected:
    void SetUp() override
    {
        cf_set_log(log_);
        cf_log_t::level_ = cf_log_t::Debug;
    }

    // An executable shell script with `body`.
    std::string script(const std::string& body)
    {
        std::string path = dir_ + "/daemon.sh";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Runs the loop until it stops; returns what a handler threw.
    std::exception_ptr run()
    {
        try {
            io_.run_for(std::chrono::seconds(20));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    std::shared_ptr<lines_log_t> log_ = std::make_shared<lines_log_t>();
    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    // The private directory, which holds the child's socket, lies in the
    // test's folder, whose path fits a socket address whatever TMPDIR is.
    scoped_env_t temporary_{"TMPDIR", dir_};
    boost::asio::io_context io_;
};

// Whether no process, not even a zombie, has the pid `pid`.
bool gone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

// A stop limit that a child ending on SIGTERM never comes near, however busy
// the machine: a stop that takes half of it waited for something else.
const auto stop_limit = std::chrono::seconds(30);

std::string what(const std::exception_ptr& thrown)
{
    if (!thrown)
        return "nothing";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        return error.what();
    } catch (ox::ErrorCode code) {
        return "code " + std::to_string(code);
    } catch (...) {
    }
    return "nothing";
}

TEST_F(autonomous_test, a_child_that_cannot_start_ends_the_command)
{
    auto task = std::make_shared<oc_vadodor_task_t>(io_, "/nonexistent/orvex-vadodor", false);
    task->start();
    task->connect(task->public_socket_path(), [](auto) { FAIL() << "connected"; });
    std::exception_ptr thrown = run();
    EXPECT_EQ(what(thrown), "Autonomous VadodoR terminated unexpectedly");
    EXPECT_THAT(log_->lines(),
                Contains("CD: Error: exec: \"/nonexistent/orvex-vadodor\": No such file or directory"));
}

TEST_F(autonomous_test, the_child_reads_its_private_ini_and_is_reached_once_its_socket_listens)
{
    // The child shows its command line, the mode of its directory and files,
    // and its INI file on its standard error, then waits to be stopped.
    std::string exe = script("ini=${1#--config=}\n"
                             "echo \"Notice: args $#\" >&2\n"
                             "stat -c 'Notice: modes %a' \"$(dirname \"$ini\")\" \"$ini\" \"$(dirname \"$ini\")/run\" >&2\n"
                             "sed 's/^/Info: /' \"$ini\" >&2\n"
                             "echo 'Notice: ready' >&2\n"
                             "exec sleep 30\n");
    auto task = std::make_shared<oc_vadodor_task_t>(io_, exe, false);
    task->retry_every(std::chrono::milliseconds(30));
    task->start();
    std::string socket_path = task->public_socket_path();
    std::string private_dir = fs::path(socket_path).parent_path();
    EXPECT_THAT(fs::path(private_dir).filename().string(), testing::StartsWith("orvex.ctl." + std::to_string(::getpid()) + "."));

    // The socket starts listening once the task has failed twice, however slowly
    // the machine lets the retries run.
    boost::asio::local::stream_protocol::acceptor acceptor(io_);
    boost::asio::steady_timer later(io_);
    std::function<void()> listen_after_two_failures = [&] {
        if (log_->count("Debug: Try again after 1 sec") < 2) {
            later.expires_after(std::chrono::milliseconds(10));
            return later.async_wait([&](auto) { listen_after_two_failures(); });
        }
        acceptor.open();
        acceptor.bind(socket_path);
        acceptor.listen();
    };
    listen_after_two_failures();
    bool connected = false;
    task->connect(socket_path, [&](std::shared_ptr<oc_local_socket_t> socket) {
        connected = socket->is_open();
        io_.stop();
    });
    EXPECT_EQ(what(run()), "nothing");
    EXPECT_TRUE(connected);
    EXPECT_GE(log_->count("Debug: Try again after 1 sec"), 2u);

    while (log_->count("CD: Notice: ready") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.reset();  // stops the child and waits for it
    io_.restart();
    EXPECT_EQ(what(run()), "nothing") << "the child's end after the command is not reported";
    EXPECT_FALSE(fs::exists(private_dir));
    EXPECT_EQ(log_->count("Debug: Waiting for autonomous task to finish..."), 1u);
    EXPECT_EQ(log_->count("CD: Notice: args 1"), 1u);
    EXPECT_EQ(log_->count("CD: Notice: modes 700"), 2u);
    EXPECT_EQ(log_->count("CD: Notice: modes 400"), 1u);
    EXPECT_EQ(log_->count("CD: Info: PublicSocketPath = \"" + socket_path + "\""), 1u);
    EXPECT_EQ(log_->count("CD: Info: AdminSocketPath = "), 1u);
    EXPECT_EQ(log_->count("CD: Info: RunDir = \"" + private_dir + "/run\""), 1u);
    EXPECT_EQ(log_->count("CD: Info: TempDir = \"" + private_dir + "\""), 1u);
}

TEST_F(autonomous_test, gives_up_after_sixty_attempts)
{
    auto task = std::make_shared<oc_vadodor_task_t>(io_, script("exec sleep 30\n"), false);
    task->retry_every(std::chrono::milliseconds(1));
    task->start();
    task->connect(task->public_socket_path(), [](auto) { FAIL() << "connected"; });
    EXPECT_EQ(what(run()), "code " + std::to_string(ox::EC_NO_SUCH_ENTRY));
    EXPECT_EQ(log_->count("Debug: Try again after 1 sec"), 59u);
    std::string refused = "connect: No such file or directory: \"" + task->public_socket_path() + "\"";
    EXPECT_EQ(log_->count("Error: " + refused), 1u);
    EXPECT_EQ(log_->count("Error: Cannot connect to autonomous task"), 1u);
}

// Only the connection is retried: once the child is reached, what the command
// does with it fails with its own error, at once and once.
TEST_F(autonomous_test, the_commands_own_failure_after_connecting_is_not_retried)
{
    auto task = std::make_shared<oc_vadodor_task_t>(io_, script("exec sleep 30\n"), false);
    task->retry_every(std::chrono::milliseconds(1));
    task->start();
    boost::asio::local::stream_protocol::acceptor acceptor(io_);
    acceptor.open();
    acceptor.bind(task->public_socket_path());
    acceptor.listen();
    int calls = 0;
    task->connect(task->public_socket_path(), [&](std::shared_ptr<oc_local_socket_t>) {
        ++calls;
        throw std::runtime_error("the file checker refused");
    });
    EXPECT_EQ(what(run()), "the file checker refused");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log_->count("Debug: Try again after 1 sec"), 0u);
    EXPECT_EQ(log_->count("Error: Cannot connect to autonomous task"), 0u);
}

TEST_F(autonomous_test, without_debug_the_stopping_childs_chatter_is_hidden)
{
    cf_set_log(std::make_shared<oc_log_t>());
    const scoped_log_threshold_t threshold(cf_log_t::Info);
    output_capture_t out(STDOUT_FILENO), err(STDERR_FILENO);
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("trap 'echo \"Notice: bye\" >&2; echo \"Warning: last\" >&2; exit 0' TERM\n"
                    "echo \"Notice: up\" >&2\nwhile :; do sleep 0.05; done\n"),
        false);
    task->start();
    while (out.text().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.reset();
    EXPECT_EQ(cf_log_t::level_, cf_log_t::Info);
    EXPECT_EQ(out.text(), "up\n");
    EXPECT_THAT(err.text(), HasSubstr("Warning: CD-"));
    EXPECT_THAT(err.text(), HasSubstr(": last\n"));
}

TEST_F(autonomous_test, a_long_line_of_the_child_is_relayed_in_parts_of_64_kib)
{
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("head -c 200000 /dev/zero | tr '\\0' x >&2\necho >&2\necho 'Notice: end' >&2\nexec sleep 30\n"),
        false);
    task->start();
    while (log_->count("CD: Notice: end") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.reset();
    std::size_t longest = 0, relayed = 0;
    for (const std::string& line : log_->lines()) {
        if (line.starts_with("CD: x")) {
            longest = std::max(longest, line.size() - 4);
            relayed += line.size() - 4;
        }
    }
    EXPECT_EQ(longest, 64u * 1024);
    EXPECT_EQ(relayed, 200000u);
}

// Control characters reach the terminal escaped; a backslash stays, since
// the private daemon's lines hold names it has escaped already.
TEST_F(autonomous_test, the_childs_lines_are_relayed_with_their_control_characters_escaped)
{
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("printf 'Notice: up\\033]0;t\\007\\233\\377\\r\\\\n\\n' >&2\necho 'Notice: end' >&2\nexec sleep 30\n"),
        false);
    task->start();
    while (log_->count("CD: Notice: end") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.reset();
    EXPECT_EQ(log_->count("CD: Notice: up\\033]0;t\\a\\233\\377\\r\\n"), 1u);
}

// A child that ignores SIGTERM, with a process of its own that holds its
// standard error open: the stop still ends within its limits.
TEST_F(autonomous_test, stopping_a_child_that_will_not_go_is_bounded)
{
    const std::string holder = dir_ + "/holder";
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("sleep 30 & echo $! > " + holder + "\ntrap '' TERM\necho 'Notice: up' >&2\nexec sleep 30\n"), false);
    task->stop_within(std::chrono::milliseconds(200));
    task->start();
    while (log_->count("CD: Notice: up") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto stopping = std::chrono::steady_clock::now();
    task.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
    pid_t holder_pid = -1;
    std::ifstream(holder) >> holder_pid;
    EXPECT_TRUE(gone(holder_pid));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left unreaped";
}

// Whatever the child starts, in the background, in a session of its own or
// through a parent that ends at once, ends with the child: when the tool
// stops the child, without waiting for them to let go of its standard error,
// and when the child ends by itself, which the tool then hears at once.
TEST_F(autonomous_test, nothing_that_the_child_started_outlives_it)
{
    const std::string pids = dir_ + "/pids";
    const std::string holder = "sh -c 'echo $$ >> " + pids + "; exec sleep 30'";
    const std::string start_holders = ": > " + pids + "\n" + holder + " &\nsetsid " + holder + " &\n(setsid " + holder +
                                      " &)\nwhile [ $(wc -l < " + pids + ") -lt 3 ]; do sleep 0.01; done\n";
    for (const char* end : {"exec sleep 30", "exit 3"}) {
        SCOPED_TRACE(end);
        log_->clear();
        auto task = std::make_shared<oc_vadodor_task_t>(
            io_, script(start_holders + "echo 'Notice: up' >&2\n" + end + "\n"), false);
        task->stop_within(stop_limit);
        task->start();
        const std::string private_dir = fs::path(task->public_socket_path()).parent_path();
        task->connect(task->public_socket_path(), [](auto) { FAIL() << "connected"; });
        if (end == std::string("exit 3")) {
            EXPECT_EQ(what(run()), "Autonomous VadodoR terminated unexpectedly");
            io_.restart();
        }
        while (log_->count("CD: Notice: up") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto stopping = std::chrono::steady_clock::now();
        task.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, stop_limit / 2);
        EXPECT_FALSE(fs::exists(private_dir));
        std::ifstream listed(pids);
        int count = 0;
        for (pid_t pid; listed >> pid; ++count)
            EXPECT_TRUE(gone(pid)) << pid;
        EXPECT_EQ(count, 3);
    }
}

// A process out of the keeper's reach (here the test itself) holds the
// child's standard error: the stop ends once the child has, all the same.
TEST_F(autonomous_test, the_stop_does_not_wait_for_a_stream_held_out_of_reach)
{
    const std::string pid_file = dir_ + "/pid";
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("echo $$ > " + pid_file + "\necho 'Notice: up' >&2\nexec sleep 30\n"), false);
    task->stop_within(stop_limit);
    task->start();
    while (log_->count("CD: Notice: up") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t child = -1;
    std::ifstream(pid_file) >> child;
    // Called directly: this C library's header declares them without C linkage.
    const cf_descriptor_t child_process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ASSERT_GE(child_process.get(), 0) << std::strerror(errno);
    const cf_descriptor_t held(static_cast<int>(::syscall(SYS_pidfd_getfd, child_process.get(), STDERR_FILENO, 0)));
    ASSERT_GE(held.get(), 0) << std::strerror(errno);
    const auto stopping = std::chrono::steady_clock::now();
    task.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, stop_limit / 2);
}

// Children of a process whose other thread allocates without a pause: each
// one reaches its exec (here a failing one) and reports, whatever lock the
// other thread held at the fork.
TEST_F(autonomous_test, children_start_while_another_thread_allocates)
{
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (std::vector<std::string> junk; !done; junk.clear(), junk.shrink_to_fit())
            junk.assign(64, std::string(200, 'x'));
    });
    const int children = 40;
    for (int i = 0; i < children; ++i) {
        auto task = std::make_shared<oc_vadodor_task_t>(io_, "/nonexistent/orvex-vadodor", false);
        task->start();
        task->connect(task->public_socket_path(), [](auto) {});
        EXPECT_EQ(what(run()), "Autonomous VadodoR terminated unexpectedly");
        io_.restart();
    }
    done = true;
    churn.join();
    EXPECT_EQ(log_->count("CD: Error: exec: \"/nonexistent/orvex-vadodor\": No such file or directory"),
              static_cast<std::size_t>(children));
}

// With no room for one more thread of its user the relay cannot start: the
// start fails and leaves no child behind. Run in a process of its own as a
// user of its own whose process limit allows the keeper and the child but not
// the thread.
TEST_F(autonomous_test, a_relay_that_cannot_start_leaves_no_child)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "switching to a user of its own needs root";
    const std::string exe = script("exec sleep 30\n");
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const pid_t tester = ::fork();
    if (tester == 0) {
        const uid_t user = 54321;
        const rlimit two_more{3, 3};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
            ::setrlimit(RLIMIT_NPROC, &two_more) != 0 || ::setresuid(user, user, user) != 0)
            ::_exit(10);
        int outcome = 0;
        try {
            auto task = std::make_shared<oc_vadodor_task_t>(io_, exe, false);
            task->start();
            outcome = 11;  // started
        } catch (const std::system_error&) {
            int status = 0;
            outcome = ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 12;
        } catch (...) {
            outcome = 13;
        }
        // Without the exit handlers: the leak check needs a thread of its own.
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 set-up, 11 started, 12 a child left, 13 another error";
}

TEST_F(autonomous_test, the_private_engine_is_told_its_socket_and_settings_on_its_command_line)
{
    // The child shows its arguments, one line each, then waits to be stopped.
    std::string exe = script("for a; do echo \"Notice: $a\" >&2; done\necho 'Notice: ready' >&2\nexec sleep 30\n");
    ::setenv("ORV_CORE_ENGINE", "/e/core.so", 1);
    ::setenv("ORV_VIRUS_BASE", "/e/bases", 1);
    for (bool debug : {false, true}) {
        ::setenv("ORV_MAX_FORKS", debug ? "4" : "0", 1);
        log_->clear();
        auto task = std::make_shared<oc_se_task_t>(io_, exe, debug);
        task->start();
        while (log_->count("SE: Notice: ready") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string private_dir = fs::path(task->socket_path()).parent_path();
        std::vector<std::string> expected = {task->socket_path(), "--CoreEnginePath=/e/core.so",
                                             "--VirusBaseDir=/e/bases", "--TempDir=" + private_dir};
        if (debug)
            expected.push_back("--MaxForks=4");
        expected.push_back(debug ? "--LogLevel=DEBUG" : "--LogLevel=NOTICE");
        expected.push_back("--Log=STDERR");
        expected.push_back("ready");
        std::vector<std::string> shown;
        for (const std::string& line : log_->lines())
            if (line.starts_with("SE: Notice: "))
                shown.push_back(line.substr(12));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(fs::path(task->socket_path()).filename(), ".orvex.se");
        task.reset();
        EXPECT_FALSE(fs::exists(private_dir));
    }
    ::unsetenv("ORV_CORE_ENGINE");
    ::unsetenv("ORV_VIRUS_BASE");
    ::unsetenv("ORV_MAX_FORKS");
}

// TMPDIR set for the test's own run, put back at its end.
class temp_env_t {
public:
    explicit temp_env_t(const std::string& value)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~temp_env_t()
    {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

void make_dir(const std::string& path, fs::perms mode, uid_t owner = 0)
{
    fs::create_directories(path);
    fs::permissions(path, mode);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

// The private directory is made only where no other user can change the way
// to it (each element root's or ours, not open to others unless sticky, and no
// link of another user on the way), and only where a directory can be made;
// anywhere else it goes to /tmp, with a Warning.
TEST_F(autonomous_test, the_private_directory_lies_only_where_no_other_user_can_change_the_way)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "directories of another user need root";
    const uid_t nobody = 65534;
    const auto all = fs::perms::all, sticky_all = fs::perms::all | fs::perms::sticky_bit;
    const auto searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    make_dir(dir_ + "/own", fs::perms::owner_all);
    make_dir(dir_ + "/sticky", sticky_all);
    make_dir(dir_ + "/open", all);
    make_dir(dir_ + "/users", fs::perms::owner_all, nobody);
    make_dir(dir_ + "/users2", searchable, nobody);
    make_dir(dir_ + "/users2/root", searchable);
    make_dir(dir_ + "/open2", all);
    make_dir(dir_ + "/open2/root", searchable);
    fs::create_directory_symlink(dir_ + "/own", dir_ + "/link");
    fs::create_directory_symlink(dir_ + "/own", dir_ + "/users/link");
    fs::create_directory_symlink(dir_ + "/own", dir_ + "/users-link");
    ASSERT_EQ(::lchown((dir_ + "/users-link").c_str(), nobody, nobody), 0);
    fs::create_directory_symlink("/proc", dir_ + "/proc-link");
    const std::string open = "is open to other users";
    const struct {
        std::string tmpdir;
        std::string parent;
        std::string warning;  // of TMPDIR, or of the directory named after it
    } cases[] = {
        {dir_ + "/own", dir_ + "/own", ""},
        {dir_ + "/sticky", dir_ + "/sticky", ""},
        {dir_ + "/link", dir_ + "/own", ""},
        {dir_ + "/open", "/tmp", open},
        {dir_ + "/users", "/tmp", open},
        {dir_ + "/users2/root", "/tmp", open},
        {dir_ + "/open2/root", "/tmp", open},
        {dir_ + "/users/link", "/tmp", open},
        {dir_ + "/users-link", "/tmp", open},
        {dir_ + "/proc-link", "/tmp", "\"/proc\" cannot hold a private directory: No such file or directory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.tmpdir);
        log_->clear();
        const temp_env_t tmpdir(test.tmpdir);
        const oc_temp_dir_t private_dir;
        EXPECT_EQ(fs::path(private_dir.path()).parent_path(), test.parent);
        EXPECT_EQ(fs::status(private_dir.path()).permissions(), fs::perms::owner_all);
        const std::string named = test.warning == open ? "\"" + test.tmpdir + "\" " + open : test.warning;
        const std::vector<std::string> warnings = {"Warning: Temporary directory " + named + "; using \"/tmp\""};
        EXPECT_EQ(log_->lines(), test.warning.empty() ? std::vector<std::string>() : warnings);
    }
}

// A TMPDIR that names no directory the tool can use leaves it the one every
// system has, with a Warning, instead of ending the command; a relative one
// would depend on where the tool was started.
TEST_F(autonomous_test, a_temporary_directory_that_cannot_be_used_leaves_tmp)
{
    std::ofstream(dir_ + "/file") << "not a directory";
    const std::string relative = "is not an absolute path";
    const struct {
        std::string tmpdir;
        std::string reason;
    } cases[] = {
        {"", relative},
        {".", relative},
        {"tmp", relative},
        {dir_ + "/missing", "cannot hold a private directory: No such file or directory"},
        {dir_ + "/file", "cannot hold a private directory: Not a directory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.tmpdir);
        log_->clear();
        const temp_env_t tmpdir(test.tmpdir);
        const oc_temp_dir_t private_dir;
        EXPECT_EQ(fs::path(private_dir.path()).parent_path(), "/tmp");
        EXPECT_EQ(log_->lines(), std::vector<std::string>{"Warning: Temporary directory \"" + test.tmpdir + "\" " +
                                                          test.reason + "; using \"/tmp\""});
    }
}

// A user's TMPDIR in a directory that the user cannot enter: their private
// engine still runs, from /tmp.
TEST_F(autonomous_test, a_temporary_directory_the_user_cannot_enter_leaves_tmp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    make_dir(dir_ + "/closed/tmp", fs::perms::owner_all);
    fs::permissions(dir_ + "/closed", fs::perms::owner_all);
    fs::create_directory(dir_ + "/tree");
    std::ofstream(dir_ + "/tree/clean.txt") << "clean\n";
    // A copy, not a link: the build tree may lie below a folder that nobody cannot enter.
    fs::copy_file(ORVEX_STANDIN_EXE, dir_ + "/ScanEngine");
    const tool_result_t result = run_tool_as_nobody(
        {"rawscan", dir_ + "/tree"}, {{"ORV_SCAN_ENGINE_EXE", dir_ + "/ScanEngine"}, {"TMPDIR", dir_ + "/closed/tmp"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, dir_ + "/tree/clean.txt - Ok\n");
    EXPECT_THAT(result.err, HasSubstr("Warning: Temporary directory \"" + dir_ +
                                      "/closed/tmp\" cannot hold a private directory: Permission denied; using \"/tmp\""));
}

// A user who can write TMPDIR tries to put a directory of their own in place
// of the private one between its creation and its use: the private daemon
// still reads the INI file that the tool wrote.
TEST_F(autonomous_test, a_user_cannot_swap_the_private_directory_before_it_is_used)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    make_dir(dir_ + "/open", fs::perms::all);
    const temp_env_t tmpdir(dir_ + "/open");
    auto task = std::make_shared<oc_vadodor_task_t>(
        io_, script("sed 's/^/Info: /' \"${1#--config=}\" >&2\necho 'Notice: ready' >&2\nexec sleep 30\n"), false);
    const std::string private_dir = fs::path(task->public_socket_path()).parent_path();
    const program_result_t swap = run_program(as_nobody(
        {"sh", "-c", "mv \"$0\" \"$0.away\" && mkdir \"$0\" && printf '[Root]\\nAdminGroup = nobody\\n' > \"$0/orvex.ini\"",
         private_dir}));
    EXPECT_NE(swap.status, 0) << "the user swapped " << private_dir;
    task->start();
    ASSERT_TRUE(wait_until([&] { return log_->count("CD: Notice: ready") == 1; }));
    EXPECT_EQ(log_->count("CD: Info: AdminGroup = nobody"), 0u);
    EXPECT_EQ(log_->count("CD: Info: PublicSocketPath = \"" + task->public_socket_path() + "\""), 1u);
    task.reset();
    EXPECT_FALSE(fs::exists(private_dir));
}

// The directory is removed through the descriptors it was made with: its
// contents go even when its name was moved, and what another name leads to
// is never touched.
TEST_F(autonomous_test, the_private_directory_is_removed_through_its_descriptor_never_by_path)
{
    make_dir(dir_ + "/own", fs::perms::owner_all);
    make_dir(dir_ + "/precious", fs::perms::owner_all);
    std::ofstream(dir_ + "/precious/file") << "keep";
    const temp_env_t tmpdir(dir_ + "/own");
    auto private_dir = std::make_unique<oc_temp_dir_t>();
    private_dir->create_directory("run");
    ::close(private_dir->create_file("run/socket", 0600));
    ::close(private_dir->create_file("orvex.ini", 0400));
    const std::string path = private_dir->path();
    fs::rename(path, path + ".moved");
    fs::create_directory_symlink(dir_ + "/precious", path);
    private_dir.reset();
    EXPECT_TRUE(fs::exists(dir_ + "/precious/file"));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_empty(path + ".moved"));
}

struct ini_case_t {
    bool debug;
    std::string max_forks;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const ini_case_t& test, std::ostream* out)
{
    *out << (test.debug ? "debug" : "quiet") << ", ORV_MAX_FORKS=" << test.max_forks;
}

class autonomous_ini_test : public testing::TestWithParam<ini_case_t> {};

TEST_P(autonomous_ini_test, writes_the_private_daemons_settings)
{
    const ini_case_t& test = GetParam();
    if (test.max_forks.empty())
        ::unsetenv("ORV_MAX_FORKS");
    else
        ::setenv("ORV_MAX_FORKS", test.max_forks.c_str(), 1);
    ::setenv("ORV_SCAN_ENGINE_EXE", "/opt/se \"q\" & co", 1);
    std::string text = oc_vadodor_task_t::ini_text("/d/run", "/d/lib", "/d/tmp", "/d/.public", test.debug);
    ::unsetenv("ORV_MAX_FORKS");
    ::unsetenv("ORV_SCAN_ENGINE_EXE");
    EXPECT_THAT(text, testing::StartsWith("[Root]\nLog = Stderr\n"));
    EXPECT_THAT(text, testing::EndsWith("[LinuxFirewall]\nExePath =\n"));
    EXPECT_THAT(text, HasSubstr("[ScanEngine]\nExePath = \"/opt/se \"\"q\"\" & co\"\n"));
    for (const std::string& line : test.present)
        EXPECT_THAT(text, HasSubstr("\n" + line + "\n"));
    for (const std::string& line : test.absent)
        EXPECT_THAT(text, testing::Not(HasSubstr(line)));
}

INSTANTIATE_TEST_SUITE_P(
    settings, autonomous_ini_test,
    testing::Values(ini_case_t{false, "", {"LogLevel = WARNING", "DefaultLogLevel = NOTICE", "VarLibDir = \"/d/lib\""},
                               {"MaxForks", "DEBUG"}},
                    ini_case_t{false, "0", {"[FileCheck]"}, {"MaxForks"}},
                    ini_case_t{true, "4", {"MaxForks = 4", "DefaultLogLevel = DEBUG", "[FileCheck]"}, {"WARNING"}}));

// The daemon's own INI reader takes every generated value back as it was,
// quotes and ampersands included.
TEST(autonomous_ini, reads_back_in_the_daemon_as_written)
{
    const std::string odd = "/opt/a \"b\" & 'c' &\"d\\";
    ::setenv("ORV_SCAN_ENGINE_EXE", odd.c_str(), 1);
    ::setenv("ORV_FILE_CHECK_EXE", (odd + "fc").c_str(), 1);
    std::string text = oc_vadodor_task_t::ini_text("/d/run \"x\"", "/d/lib", "/d/tmp", "/d/.public", false);
    ::unsetenv("ORV_SCAN_ENGINE_EXE");
    ::unsetenv("ORV_FILE_CHECK_EXE");
    const cf_lex_map_t ini = cf_ini_file_t::parse(text.data(), text.size()).to_lex_map();
    auto value_of = [&](const std::string& section, const std::string& option) {
        const cf_lex_value_t* block = ini.find(section);
        const cf_lex_value_t* found = block && block->map() ? block->map()->find(option) : nullptr;
        return found && found->list() ? *found->list() : std::vector<std::string>{"(missing)"};
    };
    EXPECT_EQ(value_of("ScanEngine", "ExePath"), std::vector<std::string>{odd});
    EXPECT_EQ(value_of("FileCheck", "ExePath"), std::vector<std::string>{odd + "fc"});
    EXPECT_EQ(value_of("Root", "RunDir"), std::vector<std::string>{"/d/run \"x\""});
}

// A line break from the environment would write sections of its own: the
// value is refused before the private directory holds an INI file.
TEST_F(autonomous_test, a_value_with_a_line_break_is_refused)
{
    for (const char* value : {"/opt/bases\n[Root]\nAdminGroup = users", "/opt/bases\r"}) {
        ::setenv("ORV_VIRUS_BASE", value, 1);
        auto task = std::make_shared<oc_vadodor_task_t>(io_, script("exit 0\n"), false);
        try {
            task->start();
            ADD_FAILURE() << "started";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_INVALID_OPTION_VALUE));
            EXPECT_STREQ(error.what(), "ORV_VIRUS_BASE: Invalid option value");
        }
        ::unsetenv("ORV_VIRUS_BASE");
        EXPECT_FALSE(fs::exists(fs::path(task->public_socket_path()).parent_path() / "orvex.ini"));
    }
}

} // namespace
