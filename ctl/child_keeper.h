#pragma once
// The process that stands between the tool and one private child (the
// private daemon or scan engine): it starts the child and stops it, and then
// removes the private directory, when the tool ends, however it ends. The
// tool holds the write end of a pipe, its lifeline: the keeper waits for its
// end, which comes when the tool closes it and also when the tool is killed.
// The child dies with its keeper too (PR_SET_PDEATHSIG). The keeper and the
// child live in a process group of their own, out of reach of a signal to
// the tool's group, and the child's standard output and error both lead to
// the relay. The keeper is the subreaper of all that the child starts: once
// the child has ended, by itself or stopped, the keeper kills whatever of
// that is left before it ends itself.
//
// Everything the keeper and the child need after the fork is made before it:
// the child of a process with threads may only make async-signal-safe calls,
// since a lock that another thread held at the fork stays held there for ever.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/descriptor.h"

class oc_temp_dir_t;

class oc_child_keeper_t {
public:
    struct started_t {
        pid_t keeper = -1;
        pid_t child = -1;
        // Closing it tells the keeper to stop the child.
        cf_descriptor_t lifeline;
    };

    // `arguments` is the child's argument list, the executable first;
    // `environment` its environment ("NAME=value" entries); `dir` is removed
    // once the child has ended and must outlive the keeper's start;
    // `stop_limit` is how long the child may take to end after SIGTERM before
    // it is killed.
    oc_child_keeper_t(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const oc_temp_dir_t& dir, std::chrono::milliseconds stop_limit);

    // Forks the keeper, which forks the child, whose standard output and error
    // become `log_fd` and which then execs. A failed exec writes "Error: exec: <quoted
    // path>: <reason>" to `log_fd` and ends the child with 104. Throws
    // boost::system::system_error "pipe" or "fork" (the keeper's own fork of
    // the child included; the keeper is then reaped).
    started_t start(int log_fd) const;

private:
    [[noreturn]] void keep(int log_fd, int lifeline, int report) const noexcept;
    [[noreturn]] void exec(int log_fd) const noexcept;
    // Returns once the child has ended by itself, or once the tool has closed
    // the lifeline and the child is stopped; reaps what the keeper adopted
    // and saw end meanwhile. `child_ends` becomes readable on SIGCHLD.
    void watch(pid_t child, int lifeline, int child_ends) const noexcept;
    // SIGTERM, then SIGKILL once the stop limit is over; the child is reaped.
    void stop(pid_t child) const noexcept;

    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
    std::string failure_;
    const oc_temp_dir_t& dir_;
    std::chrono::milliseconds stop_limit_;
};
