#pragma once
// A running program held at chosen system calls, so that a test acts exactly
// between two steps of it: a thread of the program (as a rule its main one)
// is traced (ptrace) and stopped at the entry and at the exit of each chosen
// call, and the test's action runs while it waits there.
//
// While the stops last, nothing else of the test may wait for the program:
// a wait of the tracer's process takes the tracer's stops too.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>

class syscall_stops_t {
public:
    struct stop_t {
        pid_t pid = -1;
        // The call's number (SYS_...), its arguments, and whether the program
        // is at its entry or at its exit.
        long call = -1;
        std::array<std::uint64_t, 6> args{};
        bool entry = true;
        // At the exit: what the call returns (a negative errno for a failure).
        std::int64_t result = 0;
        // Set by the action at the entry: the call is not made and fails
        // with this errno. It is then traced to its exit whatever the action
        // returns.
        int fail_with = 0;

        // The text that the argument `index` points to in the program.
        std::string text(int index) const;
    };

    // Traces the thread `pid` (a program's main thread, or another of its
    // threads by its id) from before the constructor returns (throws
    // std::system_error when it cannot) and runs `action` at each stop at one
    // of `calls`, until the action returns false or the thread ends. The
    // program must be this process's child, and runs the calls on that thread.
    syscall_stops_t(pid_t pid, std::set<long> calls, std::function<bool(stop_t& stop)> action);
    // Waits for the stops to end; the program then runs on untraced.
    ~syscall_stops_t();
    syscall_stops_t(const syscall_stops_t&) = delete;
    syscall_stops_t& operator=(const syscall_stops_t&) = delete;

private:
    void trace();
    // At a system call's entry or exit: false when the action ends the stops.
    bool at_call(stop_t& current);

    pid_t pid_;
    std::set<long> calls_;
    std::function<bool(stop_t& stop)> action_;
    // The errno that the call at whose entry the program is held fails with.
    int failing_ = 0;
    std::thread tracer_;
};
