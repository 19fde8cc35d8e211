#include "common/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/child_write.h"
#include "common/system_error.h"

namespace {

// Only async-signal-safe calls: the caller may have threads.
[[noreturn]] void exec_child(int output_fd, char* const* argv)
{
    if (::dup2(output_fd, STDOUT_FILENO) < 0)
        ::_exit(126);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv);
    const int error = errno;
    cf_child_write("Error: execvp: ");
    cf_child_write(cf_child_error_text(error));
    cf_child_write(": ");
    cf_child_write(argv[0]);
    cf_child_write("\n");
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

cf_program_run_t::cf_program_run_t(const std::vector<const char*>& argv)
{
    // Built before fork: the child of a threaded process must not allocate.
    std::vector<char*> arguments;
    for (const char* argument : argv)
        arguments.push_back(const_cast<char*>(argument));
    arguments.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw cf_system_error(errno, "pipe");
    child_ = ::fork();
    if (child_ < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw cf_system_error(error, "fork");
    }
    if (child_ == 0)
        exec_child(fds[1], arguments.data());
    ::close(fds[1]);
    output_fd_ = fds[0];
}

cf_program_run_t::~cf_program_run_t()
{
    if (output_fd_ >= 0)
        ::close(output_fd_);
    int status = 0;
    if (child_ > 0)
        reap(child_, status);
}

bool cf_program_run_t::finish(std::string& output)
{
    const int read_error = read_to_end(output_fd_, output);
    ::close(output_fd_);
    output_fd_ = -1;
    int status = 0;
    const int wait_error = reap(child_, status);
    child_ = -1;
    if (read_error != 0)
        throw cf_system_error(read_error, "read");
    if (wait_error != 0)
        throw cf_system_error(wait_error, "waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
