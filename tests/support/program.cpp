/*
 * Builds the command's argument and environment arrays before the fork. It then forks a child that
 * reads a pipe as standard input and writes standard output and error to files in a temporary
 * folder, and execs the command. The parent feeds the input, then polls the child and keeps its
 * decoded status once reaped. A child never seen to end is killed and reaped by the destructor.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tests/support/process_state.h"
#include "tests/support/read_file.h"
#include "tests/support/wait_until.h"

program_command_t::program_command_t(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env)
    : strings_(argv)
{
    // Entries from arg_count on are the environment; e.g. argv {"ls","-l"}, env {HOME: "/x"} and
    // an inherited PATH and HOME give ls, -l, PATH=…, HOME=/x.
    const std::size_t arg_count = strings_.size();
    for (char** variable = environ; *variable; ++variable) {
        std::string entry = *variable;
        // An inherited entry whose name env sets is dropped, so env overrides it; an entry without
        // '=' is compared whole.
        if (!env.contains(entry.substr(0, entry.find('='))))
            strings_.push_back(std::move(entry));
    }
    for (const auto& [name, value] : env)
        strings_.push_back(name + "=" + value);
    // Pointers are taken only after the last push_back, since growing the vector may move the
    // strings' characters.
    for (std::size_t i = 0; i < strings_.size(); ++i)
        (i < arg_count ? argv_ : envp_).push_back(strings_[i].data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
}

program_command_t& program_command_t::in_own_process_group()
{
    own_process_group_ = true;
    return *this;
}

void program_command_t::exec() const
{
    // setpgid(0, 0) makes the child leader of a group numbered by its own pid.
    if (own_process_group_ && ::setpgid(0, 0) != 0)
        ::_exit(127);
    ::execvpe(argv_.front(), argv_.data(), envp_.data());
    ::_exit(127);
}

program_process_t::program_process_t(const program_command_t& command, const std::string& input)
{
    // Opened before the fork, so that the child only duplicates and execs.
    const std::string out_path = (dir_ / "out").string();
    const std::string err_path = (dir_ / "err").string();
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in[2];
    if (out < 0 || err < 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "program output");
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    // dup2 gives descriptors 0 to 2 no close-on-exec flag, so they outlive the exec while all from
    // 3 up are closed.
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close_range(3, ~0U, 0);
        default_signal_state();
        command.exec();
    }
    ::close(out);
    ::close(err);
    ::close(in[0]);
    // A partial write resumes at the offset; a failed one stops feeding, and closing the pipe
    // gives the child end of file.
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
}

program_process_t::~program_process_t()
{
    // A negative status means not yet reaped.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string program_process_t::out() const
{
    return read_file(dir_ / "out");
}

std::string program_process_t::err() const
{
    return read_file(dir_ / "err");
}

bool program_process_t::ended()
{
    int raw = 0;
    // Once reaped, the pid is not waited on again; a signal death gives 128 plus its number, e.g.
    // SIGKILL 9 gives 137.
    if (status_ < 0 && ::waitpid(pid_, &raw, WNOHANG) == pid_)
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_ >= 0;
}

program_result_t program_process_t::wait(std::chrono::milliseconds limit)
{
    wait_until([this] { return ended(); }, limit);
    // status_ stays -1 when the limit passed; the output is read either way.
    return {status_, out(), err()};
}

std::vector<std::string> as_nobody(const std::vector<std::string>& argv)
{
    std::vector<std::string> line = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

program_result_t run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             const std::string& input)
{
    return program_process_t(program_command_t(argv, env), input).wait();
}

std::vector<std::string> processes_with_environment(const std::string& assignment)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // The leading NUL lets the first entry match like the others, and the NULs around
        // assignment demand a whole entry, so A=1 matches neither XA=1 nor A=12.
        std::string environment = '\0' + read_file(entry.path() / "environ");
        if (environment.find('\0' + assignment + '\0') != std::string::npos)
            found.push_back(entry.path().filename().string() + " " + read_file(entry.path() / "cmdline"));
    }
    return found;
}
