#include "vadodor/child_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/filesystem/path.hpp>

#include "common/child_write.h"
#include "error.pb.h"
#include "vadodor/quoted_path.h"

extern char** environ;

namespace {

const char monitor_variable[] = "COM_ORVEX_MONITOR=";

// The signals a component starts with ignored, in the order they are set.
constexpr int ignored_signals[] = {SIGHUP, SIGQUIT, SIGINT, SIGTSTP};

} // namespace

cf_child_image_t::cf_child_image_t(const std::string& path, int ipc_fd)
    : path_(path), ipc_fd_(ipc_fd),
      // The line the child's log sink would write: level, then the text.
      exec_failure_("Error: Can not run " + cf_quoted_path(path) + ": exec: ")
{
    strings_.push_back(boost::filesystem::path(path).filename().string());
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, monitor_variable, sizeof monitor_variable - 1) != 0)
            strings_.emplace_back(*entry);
    }
    strings_.push_back(monitor_variable + std::to_string(ipc_fd));
    // The vectors point into strings_, which no longer changes.
    argv_ = {strings_.front().data(), nullptr};
    for (std::size_t i = 1; i < strings_.size(); ++i)
        envp_.push_back(strings_[i].data());
    envp_.push_back(nullptr);
}

void cf_child_image_t::exec(int log_fd, const sigset_t& mask) const noexcept
{
    if (::dup2(log_fd, STDERR_FILENO) < 0)
        fail("Error: dup2: ", errno, ox::EC_UNEXPECTED_ERROR);
    if (::fcntl(ipc_fd_, F_SETFD, 0) < 0)
        fail("Error: fcntl: ", errno, ox::EC_UNEXPECTED_ERROR);
    ::close_range(STDERR_FILENO + 1, ipc_fd_ - 1, 0);
    ::close_range(ipc_fd_ + 1, ~0U, 0);
    if (::setpgid(0, 0) < 0)
        fail("Error: setpgid: ", errno, ox::EC_UNEXPECTED_ERROR);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ignore.sa_flags = SA_RESTART;
    sigemptyset(&ignore.sa_mask);
    for (int signal : ignored_signals) {
        if (::sigaction(signal, &ignore, nullptr) < 0)
            fail("Error: sigaction: ", errno, ox::EC_UNEXPECTED_ERROR);
    }
    // The daemon's handlers must not run in the child: a signal that arrived
    // since the fork takes its default action once the mask is restored.
    struct sigaction current {};
    for (int signal = 1; signal < NSIG; ++signal) {
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL)
            ::signal(signal, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(path_.c_str(), argv_.data(), envp_.data());
    fail(exec_failure_.c_str(), errno, ox::EC_BAD_EXECUTABLE);
}

void cf_child_image_t::fail(const char* prefix, int error, int status) noexcept
{
    cf_child_write(prefix);
    cf_child_write(cf_child_error_text(error));
    cf_child_write("\n");
    ::_exit(status);
}
