#pragma once
// Lines that a peer can make come again and again: the first of a kind is
// logged, the next ones within a window are only counted, and their count is
// logged as one line when the window ends (a timer on the event loop, so that
// the count does not wait for a later line), at a flush, at the shutdown and
// at the end of the log. From the shutdown on no timer waits, so that the
// event loop can run out of work. Only for the event-loop thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "common/log.h"

class cf_repeat_log_t {
public:
    using clock_t = std::chrono::steady_clock;

    // The timer runs on `io`; `shutdown` is the signal of its end.
    cf_repeat_log_t(boost::asio::io_context& io, boost::signals2::signal<void()>& shutdown,
                    clock_t::duration window = std::chrono::seconds(60));
    // Logs the counts not logged yet.
    ~cf_repeat_log_t();
    cf_repeat_log_t(const cf_repeat_log_t&) = delete;
    cf_repeat_log_t& operator=(const cf_repeat_log_t&) = delete;

    // Logs `line` at `level`, unless a line of `kind` was logged within the
    // window: then it is only counted.
    void log(cf_log_t::level_t level, const std::string& kind, const std::string& line);
    // Logs "<kind> (repeated N times)" ("repeated once" for one) for every kind
    // that was counted, and forgets every kind.
    void flush();

private:
    struct burst_t {
        cf_log_t::level_t level;
        clock_t::time_point until;
        std::size_t repeats = 0;
    };
    using bursts_t = std::map<std::string, burst_t>;

    // Ends the bursts whose window has passed.
    void end_passed();
    // Waits for the end of the first burst, unless the timer already waits.
    void wait();
    void on_timer();
    // Logs the count of the burst and forgets it; returns the next one.
    bursts_t::iterator end(bursts_t::iterator burst);

    clock_t::duration window_;
    bursts_t bursts_;
    boost::asio::steady_timer timer_;
    bool waiting_ = false;
    bool shut_down_ = false;
    boost::signals2::scoped_connection shutdown_connection_;
    // Expires with the log, so that a timer completion queued before its end
    // finds it gone. The completions copy `alive_token_`, made with the log:
    // a sanitized build checks a smart pointer's type the first time it meets
    // it, through a pipe, and the timer is armed also when an accept has just
    // failed for want of descriptors.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> alive_token_ = alive_;
};
