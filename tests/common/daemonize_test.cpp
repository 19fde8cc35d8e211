/*
 * Tests the daemonizing helpers. A forked child calls cf_daemonize and reports over a pipe what
 * the resulting process sees, and the test then checks both that report and the exit status of the
 * forked child. The ready-notification helper is also tested on its own with a plain pipe.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "common/daemonize.h"

namespace {

enum class daemon_end_t { ready, exit_102, killed };

struct daemon_run_t {
    int starter_status = -1;
    std::string report;
};

// Forks a starting process that daemonizes; the daemon reports its working
// directory, standard streams, SIGHUP action and umask, then ends as asked.
daemon_run_t run_daemon(daemon_end_t end)
{
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    ::signal(SIGHUP, SIG_DFL);
    // The child inherits a mask of 027 set before the fork, so the report shows whether
    // daemonizing keeps it; the parent restores its own mask right after forking.
    mode_t saved = ::umask(027);
    pid_t starter = ::fork();
    if (starter == 0) {
        ::close(report[0]);
        int ready = cf_daemonize();
        char cwd[PATH_MAX] = {};
        // Falls back to "?" when getcwd fails.
        std::string text = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
        for (int fd = 0; fd <= 2; ++fd) {
            // readlink does not terminate its output, so the buffer starts zeroed and one byte is
            // held back.
            char target[PATH_MAX] = {};
            (void)::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            text += std::string(" ") + target;
        }
        struct sigaction hup{};
        ::sigaction(SIGHUP, nullptr, &hup);
        text += hup.sa_handler == SIG_DFL ? " hup-default" : " hup-changed";
        // umask(0) returns the previous mask, which is what gets reported, in decimal: 027 appears
        // as 23.
        text += " umask-" + std::to_string(::umask(0));
        text += getsid(0) == getpid() ? " session-leader" : " same-session";
        (void)::write(report[1], text.data(), text.size());
        ::close(report[1]);
        // The ready case notifies and then exits 102, exit_102 exits without notifying, and killed
        // dies by SIGKILL before reaching _exit.
        if (end == daemon_end_t::ready)
            cf_notify_ready(ready);
        else if (end == daemon_end_t::killed)
            ::kill(::getpid(), SIGKILL);
        ::_exit(102);
    }
    ::umask(saved);
    ::close(report[1]);
    daemon_run_t run;
    char chunk[512];
    // Reading stops at EOF, which comes only once every write end of the pipe is closed.
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        run.report.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status));
    run.starter_status = WEXITSTATUS(status);
    return run;
}

TEST(Daemonize, StarterExitsWithTheDaemonsOutcome)
{
    // After readiness the test expects 0 even though the daemon then exits 102; an exit before
    // readiness passes 102 through, and a kill yields 1.
    const std::pair<daemon_end_t, int> cases[] = {
        {daemon_end_t::ready, 0}, {daemon_end_t::exit_102, 102}, {daemon_end_t::killed, 1}};
    for (const auto& [end, status] : cases)
        EXPECT_EQ(run_daemon(end).starter_status, status) << static_cast<int>(end);
}

TEST(Daemonize, DaemonIsDetachedButKeepsItsUmask)
{
    EXPECT_EQ(run_daemon(daemon_end_t::ready).report,
              "/ /dev/null /dev/null /dev/null hup-default umask-" + std::to_string(027) + " session-leader");
}

TEST(Daemonize, NotifyReadyClosesOnce)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The descriptor is taken by reference and set to -1, so the second call does nothing.
    cf_notify_ready(fds[1]);
    EXPECT_EQ(fds[1], -1);
    cf_notify_ready(fds[1]);
    char byte = 1;
    // Exactly one zero byte arrives, and the following EOF shows the write end was closed.
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
}

} // namespace
