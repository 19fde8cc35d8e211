#pragma once
// The durations of the daemon's timed rules, in one place so that tests can
// run the 30-second and 60-second rules in milliseconds, and move the wall
// clock of the update scheduler.

#include <chrono>
#include <functional>

struct cf_timings_t {
    using duration_t = std::chrono::steady_clock::duration;

    // SIGTERM to SIGKILL of a stopping component.
    duration_t escort = std::chrono::seconds(30);
    // After a component's process has been reaped, its log channel (and its
    // link) is read this long more, then closed: a helper it left behind may
    // hold them open.
    duration_t log_drain = std::chrono::seconds(2);
    // After SIGHUP, an exit with status 0 counts as expected for this long.
    duration_t reload_window = std::chrono::seconds(30);
    // Delay of a relaunch after a recent one.
    duration_t relaunch_delay = std::chrono::seconds(2);
    // Launches older than this no longer count against a component.
    duration_t relaunch_history = std::chrono::seconds(60);
    // Between two folds of the scan counts into load averages.
    duration_t stat_tick = std::chrono::seconds(1);
    // A refused login is answered after this long, so that passwords cannot
    // be tried at the speed of PAM.
    duration_t auth_failure_delay = std::chrono::seconds(2);
    // The wall clock of the update state and its scheduler.
    std::function<std::chrono::system_clock::time_point()> wall_clock = [] {
        return std::chrono::system_clock::now();
    };
    // How often mobile mode looks at the central server's reachability.
    duration_t mobile_mode_period = std::chrono::seconds(60);
    // How long the central server must stay unreachable, or reachable again,
    // before mobile mode changes the source of updates.
    duration_t mobile_mode_settle = std::chrono::seconds(600);
};
