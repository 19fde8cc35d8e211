#pragma once
// Whether and when a component that does not run is started again, as a pure
// function of its launch history and the time: at once when it was not
// launched within the history window, after the relaunch delay while fewer
// than ten launches lie within it or requests wait for it, else it is given up
// as broken.

#include <chrono>
#include <deque>

#include "error.pb.h"

using cf_launch_history_t = std::deque<std::chrono::steady_clock::time_point>;

enum class cf_relaunch_t {
    none,         // it stays down, or a start is already due: nothing is counted
    now,          // "Relaunching now"
    after_delay,  // "Relaunching after <delay>s"
    broken,       // "Decided to be broken"
};

// What the policy knows of a component.
struct cf_relaunch_case_t {
    // Launches decided by the policy, oldest first.
    cf_launch_history_t launches;
    std::chrono::steady_clock::time_point now;
    // Launches older than this no longer count.
    std::chrono::steady_clock::duration window;
    // In the run list.
    bool wanted = false;
    // Requests wait for it to run: it is never given up.
    bool requests_wait = false;
    // A relaunch is already scheduled (its timer runs, or it restarts once its
    // stopping process has ended).
    bool start_due = false;
};

struct cf_relaunch_plan_t {
    cf_relaunch_t decision;
    // The history after the decision: aged out, with this launch counted.
    cf_launch_history_t launches;
};

// The policy proper, for a component that should run and does not.
cf_relaunch_plan_t cf_plan_relaunch(cf_relaunch_case_t facts);

// After the component's process ended outside shutdown with `code` as its task
// classified it: an end that no relaunch mends leaves it down; an end with 0
// (a planned stop, or an expected exit after SIGHUP) clears its history and
// any scheduled relaunch; then the policy runs when it is wanted or waited for.
cf_relaunch_plan_t cf_plan_after_end(ox::ErrorCode code, cf_relaunch_case_t facts);
