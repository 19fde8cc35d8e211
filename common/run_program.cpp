#include "common/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/system_error.h"

namespace {

[[noreturn]] void exec_child(int output_fd, char* const* argv)
{
    if (::dup2(output_fd, STDOUT_FILENO) < 0)
        ::_exit(126);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv);
    char line[512];
    int length = std::snprintf(line, sizeof line, "Error: execvp: %s: %s\n", std::strerror(errno), argv[0]);
    if (length > 0)
        (void)::write(STDERR_FILENO, line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    ::_exit(126);
}

// Appends everything the descriptor yields until end of file; returns 0 or
// the errno of a failed read.
int read_to_end(int fd, std::string& output)
{
    char chunk[256];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            output.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0)
            return 0;
        else if (errno != EINTR)
            return errno;
    }
}

// Waits for the child; returns 0 or the errno of a failed wait.
int reap(pid_t child, int& status) noexcept
{
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

bool cf_run_program(const std::vector<const char*>& argv, std::string& output)
{
    // Built before fork: the child of a threaded process must not allocate.
    std::vector<char*> arguments;
    for (const char* argument : argv)
        arguments.push_back(const_cast<char*>(argument));
    arguments.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw cf_system_error(errno, "pipe");
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw cf_system_error(error, "fork");
    }
    if (child == 0)
        exec_child(fds[1], arguments.data());

    ::close(fds[1]);
    int status = 0;
    int read_error = 0;
    try {
        read_error = read_to_end(fds[0], output);
    } catch (...) {
        ::close(fds[0]);
        reap(child, status);
        throw;
    }
    ::close(fds[0]);
    int wait_error = reap(child, status);
    if (read_error != 0)
        throw cf_system_error(read_error, "read");
    if (wait_error != 0)
        throw cf_system_error(wait_error, "waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
