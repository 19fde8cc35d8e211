#pragma once
// The command's stop (SIGINT, SIGTERM, SIGHUP) as a flag, for work that runs
// inside the command's event loop longer than a stop may wait: the loop's own
// handler of the signals runs only once that work has returned.

#include <csignal>
#include <initializer_list>
#include <vector>

// Thrown by work that ended at the flag, once it has put back what it had
// begun: the command then ends as its stop does.
struct oc_stopped_t {};

class oc_stop_flag_t {
public:
    // From now on each of `signals` that a handler of the program takes (the
    // command's signal set's, made before) raises the flag ahead of that
    // handler, which still runs. The flag starts lowered.
    explicit oc_stop_flag_t(std::initializer_list<int> signals);
    // Puts back the handlers.
    ~oc_stop_flag_t();
    oc_stop_flag_t(const oc_stop_flag_t&) = delete;
    oc_stop_flag_t& operator=(const oc_stop_flag_t&) = delete;

    // Whether one of the signals came since the flag was made. Any thread.
    static bool raised();

private:
    std::vector<int> signals_;
};
