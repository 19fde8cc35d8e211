#pragma once
// Programs run as child processes by the tests: the command made before the
// fork, the running child with its output in files, and a run to its end.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// A command line with this process's environment plus `env`, made before the
// fork: a child forked from a process with threads may only exec, since a lock
// that another thread held at the fork (the allocator's, the sanitizers') stays
// held in the child for ever.
class program_command_t {
public:
    program_command_t(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    program_command_t(const program_command_t&) = delete;
    program_command_t& operator=(const program_command_t&) = delete;

    // Runs the command as the leader of a process group of its own, beside
    // this process's in the same session. The kernel discards the terminal's
    // stop signals (SIGTSTP, SIGTTIN, SIGTTOU) sent to a group in which no
    // process has its parent in another group of the session (an orphaned
    // group), which the test program's own group may be.
    program_command_t& in_own_process_group();

    // Replaces the calling (child) process by the command, found in PATH when
    // it names no folder; exits 127 when that fails.
    [[noreturn]] void exec() const;

private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_, envp_;
    bool own_process_group_ = false;
};

struct program_result_t {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

// A running child: `input` on its standard input (closed after it), its
// standard output and error in files of its own, no other descriptor of this
// process, no signal ignored or blocked. Killed and reaped at the end unless it has ended.
class program_process_t {
public:
    explicit program_process_t(const program_command_t& command, const std::string& input = "");
    ~program_process_t();
    program_process_t(const program_process_t&) = delete;
    program_process_t& operator=(const program_process_t&) = delete;

    pid_t pid() const { return pid_; }
    // What the program has written so far.
    std::string out() const;
    std::string err() const;
    // True once the program has ended (it is then reaped).
    bool ended();
    // Waits for the end and collects the output; the status is -1 when the
    // program did not end within `limit` (a guard against a hang).
    program_result_t wait(std::chrono::milliseconds limit = std::chrono::seconds(120));

private:
    temp_dir_t dir_{"program-"};
    pid_t pid_ = -1;
    int status_ = -1;
};

// `argv` run as the user nobody (65534, no groups) through setpriv, the way
// an unprivileged local user would run it; needs root.
std::vector<std::string> as_nobody(const std::vector<std::string>& argv);

// Runs the command to its end and collects its output.
program_result_t run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                             const std::string& input = "");

// The live processes (pid and command line) whose environment holds
// `assignment` ("NAME=value") exactly: what a run left behind when it was
// given a unique value.
std::vector<std::string> processes_with_environment(const std::string& assignment);
