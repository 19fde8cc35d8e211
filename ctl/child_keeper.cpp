#include "ctl/child_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/child_write.h"
#include "common/error.h"
#include "common/system_error.h"
#include "ctl/paths.h"
#include "ctl/subreaper.h"
#include "ctl/temp_dir.h"

namespace {

// The keeper ignores the signals of a terminal, sent to its whole process
// group (the tool decides what they mean, and stops the keeper through its
// lifeline), and SIGPIPE, as the tool does; the child gets them all back as
// they are for a program that starts.
const int keeper_ignored_signals[] = {SIGINT, SIGHUP, SIGQUIT, SIGPIPE};

void set_keeper_ignored_signals(void (*action)(int)) noexcept
{
    struct sigaction disposition {};
    disposition.sa_handler = action;
    for (int signal : keeper_ignored_signals)
        ::sigaction(signal, &disposition, nullptr);
}

// Blocks SIGCHLD and returns a descriptor that becomes readable when a child
// ends (-1 if none can be had), and the mask as it was, in `unchanged`.
int block_child_ends(sigset_t& unchanged) noexcept
{
    // Inherited as ignored, SIGCHLD would have the kernel reap our children
    // at once: a pid read from the list of our children could then name a
    // stranger by the time it is killed.
    struct sigaction disposition {};
    disposition.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &disposition, nullptr);
    sigset_t child_ends;
    ::sigemptyset(&child_ends);
    ::sigaddset(&child_ends, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ends, &unchanged);
    return ::signalfd(-1, &child_ends, SFD_NONBLOCK | SFD_CLOEXEC);
}

long long now_ms() noexcept
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void write_all(int fd, const void* data, std::size_t size) noexcept
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

oc_child_keeper_t::oc_child_keeper_t(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment, const oc_temp_dir_t& dir,
                                     std::chrono::milliseconds stop_limit)
    : arguments_(arguments),
      environment_(environment),
      failure_("Error: exec: " + oc_quoted(arguments.front()) + ": "),
      dir_(dir),
      stop_limit_(stop_limit)
{
    for (std::string& argument : arguments_)
        argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    for (std::string& entry : environment_)
        envp_.push_back(entry.data());
    envp_.push_back(nullptr);
}

oc_child_keeper_t::started_t oc_child_keeper_t::start(int log_fd) const
{
    int lifeline[2], report[2];
    if (::pipe2(lifeline, O_CLOEXEC) != 0)
        throw cf_system_error(errno, "pipe");
    cf_descriptor_t lifeline_read(lifeline[0]), lifeline_write(lifeline[1]);
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw cf_system_error(errno, "pipe");
    cf_descriptor_t report_read(report[0]), report_write(report[1]);

    const pid_t keeper = ::fork();
    if (keeper < 0)
        throw cf_system_error(errno, "fork");
    if (keeper == 0) {
        ::close(lifeline[1]);
        ::close(report[0]);
        keep(log_fd, lifeline[0], report[1]);
    }
    report_write = cf_descriptor_t();
    // The keeper reports the child's pid, or the fork's failure as a negative errno.
    pid_t child = -EIO;
    for (ssize_t got; (got = ::read(report_read.get(), &child, sizeof child)) != sizeof child;)
        if (got >= 0 || errno != EINTR) {
            child = -EIO;
            break;
        }
    if (child < 0) {
        ::waitpid(keeper, nullptr, 0);
        throw cf_system_error(static_cast<int>(-child), "fork");
    }
    return {keeper, child, std::move(lifeline_write)};
}

void oc_child_keeper_t::keep(int log_fd, int lifeline, int report) const noexcept
{
    // A signal to the tool's whole process group (`timeout -s KILL`, a shell's
    // `kill -9 %1`) must leave the keeper to clean up after the tool: it and
    // the child, which the keeper alone stops, go into a group of their own.
    ::setpgid(0, 0);
    set_keeper_ignored_signals(SIG_IGN);
    oc_become_subreaper();
    sigset_t unchanged;
    const int child_ends = block_child_ends(unchanged);
    const pid_t keeper = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(lifeline);
        ::close(report);
        set_keeper_ignored_signals(SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &unchanged, nullptr);
        // A keeper killed before it could stop the child takes the child along.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != keeper)
            ::_exit(ox::EC_UNEXPECTED_ERROR);
        exec(log_fd);
    }
    const pid_t reported = child > 0 ? child : -errno;
    write_all(report, &reported, sizeof reported);
    ::close(report);
    // The relay's stream ends with the child's, and a reader of the tool's
    // output sees its end with the tool's: the keeper holds no copy of either.
    for (int fd : {log_fd, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::close(fd);
    if (child > 0)
        watch(child, lifeline, child_ends);
    // Nothing that the child or its components started outlives it, and
    // nothing is left to hold the relay's stream open.
    oc_end_all_children();
    dir_.remove();
    ::_exit(0);
}

void oc_child_keeper_t::watch(pid_t child, int lifeline, int child_ends) const noexcept
{
    // Without `child_ends` (-1, which poll skips) the keeper hears only the lifeline.
    pollfd events[] = {{lifeline, POLLIN, 0}, {child_ends, POLLIN, 0}};
    while (!oc_reap_ended_children(child)) {
        if (::poll(events, 2, -1) < 0 && errno != EINTR)
            return stop(child);
        if (events[0].revents != 0)
            return stop(child);
        signalfd_siginfo ended;
        while (::read(child_ends, &ended, sizeof ended) > 0) {
        }
    }
}

void oc_child_keeper_t::exec(int log_fd) const noexcept
{
    // Neither the child nor the processes it starts hold the tool's output:
    // a reader of it sees its end with the tool's, whatever of them is left.
    if (::dup2(log_fd, STDOUT_FILENO) >= 0 && ::dup2(log_fd, STDERR_FILENO) >= 0) {
        ::execve(argv_.front(), argv_.data(), envp_.data());
        const int error = errno;
        cf_child_write(failure_.c_str());
        cf_child_write(cf_child_error_text(error));
        cf_child_write("\n");
    }
    ::_exit(ox::EC_BAD_EXECUTABLE);
}

void oc_child_keeper_t::stop(pid_t child) const noexcept
{
    ::kill(child, SIGTERM);
    const long long deadline = now_ms() + stop_limit_.count();
    const timespec pause {0, 5 * 1000 * 1000};
    while (::waitpid(child, nullptr, WNOHANG) == 0) {
        if (now_ms() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return;
        }
        ::nanosleep(&pause, nullptr);
    }
}
