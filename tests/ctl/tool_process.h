#pragma once
// orvex-ctl run as a child process with its output in files.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct tool_result_t {
    int status = -1;
    std::string out;
    std::string err;
};

class tool_process_t {
public:
    // Starts orvex-ctl with `args`, the extra environment `env` and `input` on
    // its standard input (closed after it); through the command line `wrapper`
    // (a program and its options, orvex-ctl following) when one is given.
    tool_process_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   const std::string& input = "", const std::vector<std::string>& wrapper = {});
    ~tool_process_t();

    pid_t pid() const { return pid_; }
    // What the tool has written to its standard output so far.
    std::string out() const;
    // Waits for the exit; status is the exit status, or 128 + signal.
    tool_result_t wait();

private:
    pid_t pid_;
    std::string out_path_, err_path_;
};

// Runs orvex-ctl to its end as the user nobody (65534), through setpriv.
tool_result_t run_tool_as_nobody(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {});

// The command line and environment of an orvex-ctl run, made before the fork:
// a child forked from a process with threads may only exec, since a lock
// another thread held at the fork (the allocator's, the sanitizers') stays
// held in the child for ever.
class tool_command_t {
public:
    // orvex-ctl with `args` and this process's environment plus `env`, run
    // through the command line `wrapper` when one is given.
    tool_command_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   const std::vector<std::string>& wrapper = {});

    // Replaces the calling (child) process by the command; exits 127 on failure.
    [[noreturn]] void exec() const;

private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_, envp_;
};

// Runs orvex-ctl to its end.
tool_result_t run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                       const std::string& input = "");

// The live processes (pid and command line) whose environment holds
// `assignment` ("NAME=value") exactly: what a run left behind when it was
// given a unique value.
std::vector<std::string> processes_with_environment(const std::string& assignment);
