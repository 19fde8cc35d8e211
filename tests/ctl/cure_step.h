#pragma once
// One step of the tool's change of a scanned file (a replacement created
// beside it, written, given the file's owner and mode, and exchanged with it
// after a last look, and its bytes compared once it has left its name; or the
// file moved aside to be removed, and compared there), found among the system
// calls that the tests' syscall stops show, so that a test fails that step
// alone, or acts in it, and sees what the tool makes of it.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

#include "syscall_stops.h"

class cure_step_t {
public:
    // `compare` is the comparison's read of its second block, the first one in.
    enum class step_t { create, write, chown, chmod, look, exchange, move_aside, compare };

    // The step `step` of the change of the file named `name`: it fails with
    // `error`, or, with `instead`, `instead` runs at its entry and the call
    // is made.
    cure_step_t(step_t step, std::string name, int error, std::function<void()> instead = nullptr);

    // Traces the program `tool` until the step is done (with
    // `count_later_reads`, until the comparison closes the file) or the
    // program ends; `traced` is set once the stops are in place.
    void hold(pid_t tool, std::atomic<bool>& traced, bool count_later_reads = false);
    bool done() const { return done_; }
    // The comparison's reads begun after the step, when they were counted.
    int later_reads() const { return later_reads_; }

private:
    // The syscall stops' action: false once the step is done.
    bool at_call(syscall_stops_t::stop_t& stop);
    bool is_step(const syscall_stops_t::stop_t& stop) const;
    bool creates_replacement(const syscall_stops_t::stop_t& stop) const;
    bool on_replacement(const syscall_stops_t::stop_t& stop) const;
    bool opens_original_to_compare(const syscall_stops_t::stop_t& stop) const;
    bool compares(const syscall_stops_t::stop_t& stop) const;

    step_t step_;
    std::string name_;
    int error_;
    std::function<void()> instead_;
    // The replacement's descriptor in the tool, once it is created.
    long replacement_ = -1;
    // The original's descriptor opened for the comparison, and its reads so far.
    long compared_ = -1;
    int compare_reads_ = 0;
    bool count_later_reads_ = false;
    int later_reads_ = 0;
    bool done_ = false;
};

// Sends SIGINT to the main thread of the program `tool`, which compares, as
// the comparison of the file named `name` reads its second block, and traces
// the program until the comparison ends (`traced` as cure_step_t::hold says):
// the comparison's reads begun after the signal, -1 when it never got there.
int interrupt_comparison(pid_t tool, const std::string& name, std::atomic<bool>& traced);
