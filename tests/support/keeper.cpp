#include "tests/support/keeper.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tests/support/process_state.h"

namespace {

using keeper_clock = std::chrono::steady_clock;

constexpr unsigned default_limit_seconds = 300;
// How long the keeper tries to end what is left before it gives up on a
// process that it may not kill.
constexpr auto ending_limit = std::chrono::seconds(10);

// The program's end of the channel to its keeper (-1 without a keeper), and
// the pipe's inode: a test that closed the descriptor and opened another with
// the same number must not get the keeper's lines.
int channel = -1;
ino_t channel_inode = 0;

bool channel_open()
{
    struct stat status;
    return channel >= 0 && ::fstat(channel, &status) == 0 && S_ISFIFO(status.st_mode) &&
           status.st_ino == channel_inode;
}

// One line to the keeper: a letter for its kind, then its text. A write of at
// most PIPE_BUF bytes is never interleaved with another thread's.
void send(char kind, const std::string& text)
{
    if (!channel_open())
        return;
    std::string line = kind + text.substr(0, PIPE_BUF - 2);
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    while (::write(channel, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

unsigned limit_seconds()
{
    const char* text = std::getenv("ORVEX_TEST_TIME_LIMIT");
    const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<unsigned>(value) : default_limit_seconds;
}

struct process_t {
    pid_t pid;
    char state;
    std::string name;
};

// The processes whose parent is `parent`, zombies too.
std::vector<process_t> children_of(pid_t parent)
{
    std::vector<process_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // "pid (name) state ppid ...": the name may hold anything, so it ends at the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        process_t process{};
        int ppid = 0;
        if (open == std::string::npos || close == std::string::npos || close < open ||
            std::sscanf(stat.c_str() + close + 1, " %c %d", &process.state, &ppid) != 2 || ppid != parent)
            continue;
        process.pid = std::atoi(stat.c_str());
        process.name = stat.substr(open + 1, close - open - 1);
        found.push_back(process);
    }
    return found;
}

void say(const std::string& text)
{
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// The kernel numbers signals 1 to 64. The C library keeps 32 and 33 for its
// threads and leaves them out of sigfillset, sigaddset and sigprocmask, but
// any process may send them, and by default they end the process: the
// keeper's sets and mask are made here, bit by bit, as the kernel reads them.
constexpr int kernel_signals = 64;

void add_signal(sigset_t& set, int signal)
{
    constexpr int bits = 8 * sizeof set.__val[0];
    set.__val[(signal - 1) / bits] |= 1UL << ((signal - 1) % bits);
}

// Every signal that can be caught.
sigset_t catchable_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal = 1; signal <= kernel_signals; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            add_signal(set, signal);
    }
    return set;
}

void change_signal_mask(int how, const sigset_t& set)
{
    if (::syscall(SYS_rt_sigprocmask, how, &set, nullptr, kernel_signals / 8) != 0)
        throw std::system_error(errno, std::generic_category(), "keeper: rt_sigprocmask");
}

// "<name>.keeper" beside the program's GoogleTest results "<name>.xml", where
// the keeper says why it failed a program whose tests passed; none when the
// program writes no results or GoogleTest names the file in a folder.
std::optional<std::filesystem::path> verdict_path()
{
    const char* output = std::getenv("GTEST_OUTPUT");
    if (!output || !std::string(output).starts_with("xml:"))
        return std::nullopt;
    std::filesystem::path results = std::string(output).substr(4);
    if (!results.has_filename())
        return std::nullopt;
    return results.replace_extension(".keeper");
}

// Sends `signal` to the program through its pidfd: once the program is reaped,
// its pid may name another process, a tool of another test program among
// them, which a pidfd never reaches.
void signal_program(int program_fd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, program_fd, signal, nullptr, 0);
}

class keeper_t {
public:
    keeper_t(pid_t program, int program_fd, int channel, const std::string& first)
        : program_(program), program_fd_(program_fd), channel_(channel), limit_(limit_seconds())
    {
        // Every signal that can be caught: one that ended the keeper would
        // leave the program's daemons to PID 1, holding ctest's output open.
        const sigset_t caught = catchable_signals();
        change_signal_mask(SIG_BLOCK, caught);
        signals_ = ::signalfd(-1, &caught, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signals_ < 0)
            throw std::system_error(errno, std::generic_category(), "keeper: signalfd");
        ::fcntl(channel_, F_SETFL, O_NONBLOCK);
        // A verdict of an earlier run would outlive the results that this run writes over.
        if (const auto verdict = verdict_path()) {
            std::error_code ignored;
            std::filesystem::remove(*verdict, ignored);
        }
        begin(first);
    }

    [[noreturn]] void keep()
    {
        // The program may have ended before the signals were caught.
        reap();
        while (!ended_) {
            if (stopped_by_ != 0)
                end_stopped();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - keeper_clock::now());
            if (left.count() <= 0)
                time_out();
            pollfd ready[] = {{signals_, POLLIN, 0}, {channel_, POLLIN, 0}};
            if (::poll(ready, 2, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) <= 0)
                continue;
            if (ready[0].revents)
                take_signals();
            if (ready[1].revents)
                read_channel();
        }
        read_channel();
        // A test that starts a process must end it: one left running is a fault
        // of the tests, and fails a program that passed.
        const std::string left = end_all("ended what the program left running, a fault of its tests");
        run_cleanups();
        if (!left.empty() && WIFEXITED(status_) && WEXITSTATUS(status_) == 0) {
            tell_the_count(left);
            ::_exit(1);
        }
        exit_as_program();
    }

private:
    void begin(const std::string& stretch)
    {
        stretch_ = stretch;
        deadline_ = keeper_clock::now() + std::chrono::seconds(limit_);
    }

    // Reaps every child that ended: the program, or a process reparented
    // here; notes the signal that stopped the program.
    void reap()
    {
        int status = 0;
        for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0;) {
            if (pid == program_ && WIFSTOPPED(status)) {
                stopped_by_ = WSTOPSIG(status);
            } else if (pid == program_) {
                ended_ = true;
                status_ = status;
            }
        }
    }

    // A child ended, or a signal for the program: passed on to it, unless the
    // keeper raised it itself (SIGPIPE of a write to a closed standard error).
    void take_signals()
    {
        signalfd_siginfo info;
        while (::read(signals_, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo != SIGCHLD && static_cast<pid_t>(info.ssi_pid) != ::getpid())
                signal_program(program_fd_, static_cast<int>(info.ssi_signo));
        }
        reap();
    }

    void read_channel()
    {
        char buffer[PIPE_BUF];
        while (channel_ >= 0) {
            const ssize_t got = ::read(channel_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return;
            if (got == 0) {
                ::close(channel_);
                channel_ = -1;
                return;
            }
            pending_.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
                handle(pending_.substr(0, end));
        }
    }

    void handle(const std::string& line)
    {
        if (line.empty())
            return;
        const std::string text = line.substr(1);
        switch (line.front()) {
        case 'S':
            begin(text);
            break;
        case 'C':
            cleanups_.push_back(text);
            break;
        case 'W':
            if (auto found = std::find(cleanups_.begin(), cleanups_.end(), text); found != cleanups_.end())
                cleanups_.erase(found);
            break;
        }
    }

    [[noreturn]] void time_out()
    {
        say("\n== time limit of " + std::to_string(limit_) + " s passed " + stretch_ + "\n");
        end_all("ended");
        run_cleanups();
        ::_exit(124);
    }

    // A stopped program would wait out the time limit: a test that reads
    // from the terminal in the background, or a stop signal passed on.
    [[noreturn]] void end_stopped()
    {
        say("\n== the program was stopped by " + signal_name(stopped_by_) + " " + stretch_ + ", and ended\n");
        end_all("ended");
        run_cleanups();
        ::_exit(128 + stopped_by_);
    }

    // Kills every process below the keeper, the program first among them;
    // the children of each are reparented here as it ends, and are killed in
    // the next round. Names those it ended but the program after `what`, and
    // returns that line (empty when there were none).
    std::string end_all(const std::string& what)
    {
        std::map<pid_t, std::string> ended;
        const auto give_up = keeper_clock::now() + ending_limit;
        for (;;) {
            reap();
            std::vector<process_t> left = children_of(::getpid());
            std::erase_if(left, [](const process_t& process) { return process.state == 'Z'; });
            if (left.empty())
                break;
            if (keeper_clock::now() > give_up) {
                say("== could not end:" + names(left) + "\n");
                break;
            }
            for (const process_t& process : left) {
                if (process.pid == program_)
                    signal_program(program_fd_, SIGKILL);
                else if (::kill(process.pid, SIGKILL) == 0)
                    ended.emplace(process.pid, process.name);
            }
            pollfd ready{signals_, POLLIN, 0};
            ::poll(&ready, 1, 100);
            take_signals();
        }
        if (ended.empty())
            return "";
        std::vector<process_t> list;
        for (const auto& [pid, name] : ended)
            list.push_back({pid, 'X', name});
        const std::string line = what + ":" + names(list);
        say("== " + line + "\n");
        return line;
    }

    // The test command's count (scripts/test-results) sees only the
    // program's results, where its tests passed: a file beside them says why
    // the program failed.
    static void tell_the_count(const std::string& why)
    {
        if (const auto verdict = verdict_path())
            std::ofstream(*verdict) << why << "\n";
    }

    static std::string names(const std::vector<process_t>& processes)
    {
        std::string text;
        for (const process_t& process : processes)
            text += " " + std::to_string(process.pid) + " (" + process.name + ")";
        return text;
    }

    void run_cleanups()
    {
        for (const std::string& command : cleanups_) {
            if (!run_shell(command))
                say("== clean-up failed: " + command + "\n");
        }
        cleanups_.clear();
    }

    // Runs `command` with sh, without the keeper's blocked signals; true when
    // it exits 0.
    static bool run_shell(const std::string& command)
    {
        const pid_t shell = ::fork();
        if (shell == 0) {
            default_signal_state();
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (shell > 0 && ::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
        }
        return shell > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Ends as the program ended: with its status, or by its signal (without
    // a core of the keeper).
    [[noreturn]] void exit_as_program()
    {
        if (WIFSIGNALED(status_)) {
            const int signal = WTERMSIG(status_);
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::signal(signal, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            add_signal(only, signal);
            change_signal_mask(SIG_UNBLOCK, only);
            // Not raise(), which refuses the C library's own two.
            ::kill(::getpid(), signal);
            ::_exit(128 + signal);
        }
        ::_exit(WEXITSTATUS(status_));
    }

    pid_t program_;
    int program_fd_;
    int channel_;
    unsigned limit_;
    int signals_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int stopped_by_ = 0;
    std::string stretch_;
    keeper_clock::time_point deadline_;
    std::string pending_;
    std::vector<std::string> cleanups_;
};

}  // namespace

void keeper_start(const std::string& first)
{
    default_signal_state();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "keeper: pipe");
    // Set before the fork: whatever the program starts is below the keeper from the first.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::system_error(errno, std::generic_category(), "keeper: PR_SET_CHILD_SUBREAPER");
    const pid_t keeper = ::getpid();
    const pid_t program = ::fork();
    if (program < 0)
        throw std::system_error(errno, std::generic_category(), "keeper: fork");
    if (program == 0) {
        // Should the keeper be killed (by ctest's own limit), the program goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != keeper)
            ::_exit(125);
        ::close(ends[0]);
        channel = ends[1];
        struct stat status;
        ::fstat(channel, &status);
        channel_inode = status.st_ino;
        return;
    }
    ::close(ends[1]);
    // Opened before the keeper reaps anything, so that it names the program.
    const int program_fd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (program_fd < 0) {
        const int error = errno;
        ::kill(program, SIGKILL);
        say(std::string("keeper: pidfd_open: ") + std::strerror(error) + "\n");
        ::_exit(125);
    }
    try {
        keeper_t(program, program_fd, ends[0], first).keep();
    } catch (const std::exception& error) {
        // The keeper never returns into main: the program is already running there.
        signal_program(program_fd, SIGKILL);
        say(std::string("keeper: ") + error.what() + "\n");
        ::_exit(125);
    }
}

void keeper_stretch(const std::string& what)
{
    send('S', what);
}

void keeper_cleanup(const std::string& command)
{
    send('C', command);
}

void keeper_withdraw(const std::string& command)
{
    send('W', command);
}
