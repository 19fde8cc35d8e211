#pragma once
// One step of the tool's change of a scanned file (a replacement created
// beside it, written, given the file's owner and mode, and exchanged with it
// after a last look; or the file moved aside to be removed), found among the
// system calls that the tests' syscall stops show, so that a test fails that
// step alone and sees what the tool makes of it.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

#include "syscall_stops.h"

class cure_step_t {
public:
    enum class step_t { create, write, chown, chmod, look, exchange, move_aside };

    // The step `step` of the change of the file named `name`: it fails with
    // `error`, or, with `instead`, `instead` runs at its entry and the call
    // is made.
    cure_step_t(step_t step, std::string name, int error, std::function<void()> instead = nullptr);

    // Traces the program `tool` until the step is done or the program ends;
    // `traced` is set once the stops are in place.
    void hold(pid_t tool, std::atomic<bool>& traced);
    bool done() const { return done_; }

private:
    // The syscall stops' action: false once the step is done.
    bool at_call(syscall_stops_t::stop_t& stop);
    bool is_step(const syscall_stops_t::stop_t& stop) const;
    bool creates_replacement(const syscall_stops_t::stop_t& stop) const;
    bool on_replacement(const syscall_stops_t::stop_t& stop) const;

    step_t step_;
    std::string name_;
    int error_;
    std::function<void()> instead_;
    // The replacement's descriptor in the tool, once it is created.
    long replacement_ = -1;
    bool done_ = false;
};
