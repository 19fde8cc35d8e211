#pragma once
// Lines that a peer can make come again and again: the first of a kind is
// logged, the next ones within a window are only counted, and their count is
// logged as one line once the window has passed (at the next line of any
// kind) or at a flush. Only for the event-loop thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "common/log.h"

class cf_repeat_log_t {
public:
    using clock_t = std::chrono::steady_clock;

    explicit cf_repeat_log_t(clock_t::duration window = std::chrono::seconds(60)) : window_(window) {}

    // Logs `line` at `level`, unless a line of `kind` was logged within the
    // window: then it is only counted.
    void log(cf_log_t::level_t level, const std::string& kind, const std::string& line);
    // Logs "<kind> (repeated N times)" ("repeated once" for one) for every kind
    // that was counted, and
    // forgets every kind.
    void flush();

private:
    struct burst_t {
        cf_log_t::level_t level;
        clock_t::time_point until;
        std::size_t repeats = 0;
    };
    using bursts_t = std::map<std::string, burst_t>;

    // Logs the count of the burst and forgets it; returns the next one.
    bursts_t::iterator end(bursts_t::iterator burst);

    clock_t::duration window_;
    bursts_t bursts_;
};
