#include "program_run.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon_test_util.h"

namespace {

// A temporary file that the child writes and the parent reads back.
class output_file_t {
public:
    output_file_t() : fd_(::mkstemp(path_)) {}
    ~output_file_t()
    {
        ::close(fd_);
        ::unlink(path_);
    }
    output_file_t(const output_file_t&) = delete;
    output_file_t& operator=(const output_file_t&) = delete;

    int fd() const { return fd_; }
    std::string text() const { return read_file(path_); }

private:
    char path_[32] = "/tmp/program-runXXXXXX";
    int fd_;
};

} // namespace

program_run_t run_program(const std::vector<std::string>& command)
{
    output_file_t out, err;
    // Made before the fork: the child of a process with threads may only exec.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out.fd(), STDOUT_FILENO);
        ::dup2(err.fd(), STDERR_FILENO);
        ::execvp(argv.front(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    program_run_t run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = out.text();
    run.err = err.text();
    return run;
}

program_run_t run_as_nobody(const std::vector<std::string>& command)
{
    std::vector<std::string> line = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    line.insert(line.end(), command.begin(), command.end());
    return run_program(line);
}
