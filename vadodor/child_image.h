#pragma once
// Everything a component's child process needs between fork and exec, made
// before the fork: after the fork the child runs only async-signal-safe calls,
// so a lock that another thread held at the fork cannot deadlock it.

#include <signal.h>

#include <string>
#include <vector>

class cf_child_image_t {
public:
    // The program at `path`, its base name as the only argument, the current
    // environment with COM_ORVEX_MONITOR set to `ipc_fd`.
    cf_child_image_t(const std::string& path, int ipc_fd);

    // In the child: standard error onto `log_fd`, every descriptor but 0, 1, 2
    // and the IPC one closed, a process group of its own, SIGHUP, SIGQUIT,
    // SIGINT and SIGTSTP ignored, the daemon's handlers reset to the default,
    // `mask` restored, then exec. A failed exec
    // ends the child with 104, a failed set-up with 125.
    [[noreturn]] void exec(int log_fd, const sigset_t& mask) const noexcept;

private:
    [[noreturn]] static void fail(const char* prefix, int error, int status) noexcept;

    std::string path_;
    int ipc_fd_;
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::string exec_failure_;
};
