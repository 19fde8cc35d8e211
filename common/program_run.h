#pragma once
// One run of another program whose standard output is read after the caller
// has done other work: the program runs while the caller does.

#include <sys/types.h>

#include <string>
#include <vector>

class cf_program_run_t {
public:
    // Starts `argv[0]` (found through PATH) with `argv`; standard input and
    // error are inherited, no other descriptor is. A program that cannot be
    // executed ends with status 126 after "Error: execvp: <reason>: <program>"
    // on standard error. Throws cf_system_error "pipe" or "fork".
    explicit cf_program_run_t(const std::vector<const char*>& argv);
    // A run that was never finished is waited for, its output unread.
    ~cf_program_run_t();
    cf_program_run_t(const cf_program_run_t&) = delete;
    cf_program_run_t& operator=(const cf_program_run_t&) = delete;

    // Appends the program's standard output to `output` until it closes it and
    // reaps the program; true when it exited normally with status 0. Throws
    // cf_system_error "read" or "waitpid"; after a failed read the program has
    // been reaped. Call at most once.
    bool finish(std::string& output);

private:
    pid_t child_ = -1;
    int output_fd_ = -1;
};
