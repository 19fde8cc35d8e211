#pragma once
// The monitor's bookkeeping of one component: where its next start stands
// (a cf_launch_phase_t, moved only through `advance` and the table in
// launch_record.cpp), its launch history, its relaunch timer and the requests
// waiting for it to run.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "application.pb.h"
#include "error.pb.h"
#include "vadodor/relaunch_policy.h"

enum class cf_launch_phase_t {
    idle,       // no start pending: the component runs, stops or stays down, as its task shows
    launching,  // a launch is under way
    delayed,    // the relaunch timer runs
    restart,    // a start was asked while the previous process still stopped: it follows that end
    // The child ended inside its launch, before the task took it over: once
    // the launch returns, the requests that waited for it are failed with
    // that end, and the end is handled as any other.
    ended_before_start,
};

enum class cf_launch_event_t {
    launch,      // a launch begins
    launched,    // the launch returned or failed
    delay,       // the policy armed the relaunch timer
    delay_over,  // the relaunch timer expired
    restart,     // a start was asked while the previous process still stops
    ended,       // the component's process ended outside shutdown (inside its launch too)
    forget,      // terminate or shutdown: the history and any pending start are dropped
};

class cf_launch_record_t {
public:
    // A request waiting for the component to run: called once with success
    // when its task is alive, or with the reason it cannot be started.
    using waiter_t = std::function<void(const boost::system::error_code&)>;

    cf_launch_record_t(boost::asio::io_context& io, ox::Application app);

    cf_launch_phase_t phase() const { return phase_; }
    // Moves the record on `event`; false when the event is impossible in the
    // current phase (it is logged and nothing changes). Leaving `delayed`
    // otherwise than by its expiry cancels the timer.
    bool advance(cf_launch_event_t event);

    // Arms the relaunch timer; `expired` runs once it expires, never after a
    // cancel or a later arming. Enters `delayed`.
    void arm_delay(std::chrono::steady_clock::duration delay,
                   std::function<void(const boost::system::error_code&)> expired);

    // The facts the relaunch policy decides on.
    cf_relaunch_case_t relaunch_case(std::chrono::steady_clock::duration window, bool wanted) const;

    cf_launch_history_t launches;
    std::deque<waiter_t> waiters;
    // The code of the end, in phase ended_before_start.
    ox::ErrorCode end_before_start = ox::EC_OK;

private:
    void cancel_delay();

    const ox::Application app_;
    cf_launch_phase_t phase_ = cf_launch_phase_t::idle;
    boost::asio::steady_timer relaunch_timer_;
    // Tells an expiry that was already queued when the timer was cancelled or
    // armed again from the current one.
    std::uint64_t arming_ = 0;
};
