#pragma once
// Starts update attempts by itself: one update interval after the last
// attempt, sooner after a failed one while retries are due, and one second
// from now when an update is overdue. Its one timer's expiry is the next
// update time that the update hub publishes.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>

#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

class cf_inventory_t;
class cf_update_hub_t;

class cf_update_scheduler_t {
public:
    using time_point_t = std::chrono::system_clock::time_point;

    cf_update_scheduler_t(cf_inventory_t& inventory, cf_update_hub_t& hub);

    void start() { schedule(); }
    // Computes the next update time from the hub's state and the Update
    // section, and arms the timer for it; no time when scheduling is off.
    void schedule();
    // Re-arms the timer when `time` differs from the current expiry, logging
    // "Scheduler: Next update at <local time>" or "... canceled" at Debug.
    void set_update_timer(std::optional<time_point_t> time);
    // The scheduled update time; none when nothing is scheduled.
    std::optional<time_point_t> next_update() const { return expiry_; }
    // Cancels the pending wait.
    void halt();

private:
    bool enabled() const;
    std::optional<time_point_t> compute(time_point_t now);
    void on_timer(const boost::system::error_code& error);

    cf_inventory_t& inventory_;
    cf_update_hub_t& hub_;
    // Waits for the expiry, measured on the wall clock seam when armed.
    boost::asio::steady_timer timer_;
    std::optional<time_point_t> expiry_;
    std::uint64_t arming_ = 0;
    bool shut_down_ = false;
    // The times of failed attempts within the last update interval.
    std::set<std::time_t> failures_;
    boost::signals2::scoped_connection shutdown_connection_;
};
