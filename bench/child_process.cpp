/*
 * Launches benchmark subjects with posix_spawn and reaps them. Spawning queues file actions that
 * put standard input on /dev/null and route standard output and error. It builds the environment
 * from this process's own plus additions, and it execs the path without any search.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "common/system_error.h"

extern char** environ;

namespace {

// A negative `to` opens /dev/null as `fd`; otherwise `to` is duplicated onto `fd` in the child.
void redirect(posix_spawn_file_actions_t& actions, int fd, int to, int flags)
{
    if (to < 0)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, to, fd);
}

} // namespace

pid_t bench_spawn(std::vector<std::string> args, int out, int err, const std::map<std::string, std::string>& extra)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(actions, 0, -1, O_RDONLY);
    redirect(actions, 1, out, O_WRONLY);
    redirect(actions, 2, err, O_WRONLY);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    // A name already inherited appears twice in the environment, with the inherited entry first.
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    std::vector<char*> argv;
    // The pointers point into `args`, which this function owns by value, so they stay valid
    // through posix_spawn.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid;
    // argv[0] is used as the path itself, with no PATH lookup.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw cf_system_error(error, "posix_spawn " + args[0]);
    return pid;
}

int bench_wait(pid_t pid)
{
    int status = 0;
    // A wait interrupted by a signal is retried. A child ended by a signal returns -1.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
