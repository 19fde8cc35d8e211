#include "tool_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_path()
{
    char name[] = "/tmp/ctl-outXXXXXX";
    ::close(::mkstemp(name));
    return name;
}

} // namespace

tool_process_t::tool_process_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::string& input, const std::vector<std::string>& wrapper)
    : out_path_(temp_path()), err_path_(temp_path())
{
    const tool_command_t command(args, env, wrapper);
    int in[2];
    if (::pipe(in) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        ::dup2(::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        command.exec();
    }
    ::close(in[0]);
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
}

tool_process_t::~tool_process_t()
{
    ::unlink(out_path_.c_str());
    ::unlink(err_path_.c_str());
}

std::string tool_process_t::out() const
{
    return read_file(out_path_);
}

tool_result_t tool_process_t::wait()
{
    int status = 0;
    ::waitpid(pid_, &status, 0);
    tool_result_t result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path_);
    result.err = read_file(err_path_);
    return result;
}

tool_command_t::tool_command_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& wrapper)
{
    strings_ = wrapper;
    strings_.push_back(ORVEX_CTL);
    strings_.insert(strings_.end(), args.begin(), args.end());
    const std::size_t arg_count = strings_.size();
    for (char** variable = environ; *variable; ++variable) {
        std::string entry = *variable;
        if (!env.contains(entry.substr(0, entry.find('='))))
            strings_.push_back(std::move(entry));
    }
    for (const auto& [name, value] : env)
        strings_.push_back(name + "=" + value);
    for (std::size_t i = 0; i < strings_.size(); ++i)
        (i < arg_count ? argv_ : envp_).push_back(strings_[i].data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
}

void tool_command_t::exec() const
{
    ::execvpe(argv_.front(), argv_.data(), envp_.data());
    ::_exit(127);
}

tool_result_t run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const std::string& input)
{
    return tool_process_t(args, env, input).wait();
}

tool_result_t run_tool_as_nobody(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    return tool_process_t(args, env, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}).wait();
}

std::vector<std::string> processes_with_environment(const std::string& assignment)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string environment = '\0' + read_file(entry.path() / "environ");
        if (environment.find('\0' + assignment + '\0') != std::string::npos)
            found.push_back(entry.path().filename().string() + " " + read_file(entry.path() / "cmdline"));
    }
    return found;
}
