#include "common/daemonize.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/full_io.h"
#include "common/system_error.h"

namespace {

// Copies the rest of the pipe to standard error; the first `n` bytes of
// `buffer` have been read already (a negative `n`: that read failed).
void relay_to_stderr(int ready_fd, char* buffer, std::size_t size, ssize_t n)
{
    boost::system::error_code ignored;
    while (n > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            cf_write_all(STDERR_FILENO, buffer, static_cast<std::size_t>(n), ignored);
        n = ::read(ready_fd, buffer, size);
    }
}

[[noreturn]] void wait_for_ready(int ready_fd, pid_t daemon)
{
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(ready_fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && buffer[0] == 0)
        ::_exit(0);
    // Anything else is the daemon's account of its failure, for the one who
    // started it: its own standard error is gone, its log may be nowhere.
    relay_to_stderr(ready_fd, buffer, sizeof buffer, n);
    int status = 0;
    pid_t ended;
    do {
        ended = ::waitpid(daemon, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended != daemon || WIFSIGNALED(status))
        ::_exit(1);
    ::_exit(WEXITSTATUS(status));
}

void detach_standard_streams()
{
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) {
        throw boost::filesystem::filesystem_error(
            "open", "/dev/null", boost::system::error_code(errno, boost::system::system_category()));
    }
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null_fd, fd);
    if (null_fd > 2)
        ::close(null_fd);
}

} // namespace

int cf_daemonize()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw cf_system_error(errno, "pipe");
    // The session leader that is left behind may send SIGHUP to the daemon.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bool hup_ignored = ::sigaction(SIGHUP, &ignore, &previous) == 0;

    pid_t daemon = ::fork();
    if (daemon < 0) {
        int error = errno;
        if (hup_ignored)
            ::sigaction(SIGHUP, &previous, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        throw cf_system_error(error, "fork");
    }
    if (daemon > 0) {
        ::close(fds[1]);
        wait_for_ready(fds[0], daemon);
    }

    if (::setsid() < 0)
        throw cf_system_error(errno, "setsid");
    ::close(fds[0]);
    (void)::chdir("/");
    detach_standard_streams();
    if (hup_ignored)
        ::sigaction(SIGHUP, &previous, nullptr);
    return fds[1];
}

void cf_notify_ready(int& fd)
{
    if (fd < 0)
        return;
    const char ready = 0;
    (void)::write(fd, &ready, 1);
    ::close(fd);
    fd = -1;
}

void cf_notify_failure(int& fd, const std::string& text)
{
    if (fd < 0)
        return;
    // The starting process may be gone: that must not end us with SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bool pipe_ignored = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
    boost::system::error_code ignored;
    cf_write_all(fd, text.data(), text.size(), ignored);
    if (pipe_ignored)
        ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(fd);
    fd = -1;
}
