/*
 * Merges repeated log lines by kind. log opens a burst for a new kind, ending one window after its
 * first line, and only counts later lines of that kind; end writes the count and drops the burst.
 * wait keeps one timer set for the earliest end, on_timer ends the bursts that have passed and
 * sets it again, and flush ends them all and stops the timer, at shutdown and on destruction.
 */
#include "vadodor/repeat_log.h"

#include <algorithm>
#include <iterator>

cf_repeat_log_t::cf_repeat_log_t(boost::asio::io_context& io, boost::signals2::signal<void()>& shutdown,
                                 clock_t::duration window)
    : window_(window), timer_(io), shutdown_connection_(shutdown.connect([this] {
          // shut_down_ is set before the flush, so no later call to wait sets the timer again.
          shut_down_ = true;
          flush();
      }))
{
}

cf_repeat_log_t::~cf_repeat_log_t()
{
    flush();
}

void cf_repeat_log_t::log(cf_log_t::level_t level, const std::string& kind, const std::string& line)
{
    // Bursts that have passed end first, so a line of an expired kind starts a new burst and is
    // logged rather than counted.
    end_passed();
    // The burst is opened even when `level` is filtered out; end checks the level again before
    // writing its count.
    auto [burst, fresh] = bursts_.try_emplace(kind, burst_t {level, clock_t::now() + window_});
    if (!fresh) {
        ++burst->second.repeats;
        return;
    }
    if (cf_log_t::level_ <= level)
        cf_log(level, line);
    wait();
}

void cf_repeat_log_t::flush()
{
    for (auto burst = bursts_.begin(); burst != bursts_.end();)
        burst = end(burst);
    // Cancelling completes a pending wait with an error, which the handler ignores.
    timer_.cancel();
    waiting_ = false;
}

void cf_repeat_log_t::end_passed()
{
    const clock_t::time_point now = clock_t::now();
    for (auto burst = bursts_.begin(); burst != bursts_.end();)
        burst = burst->second.until <= now ? end(burst) : std::next(burst);
}

void cf_repeat_log_t::wait()
{
    // Every burst has the same window, so one begun while the timer waits
    // ends no earlier than the one it waits for.
    if (waiting_ || shut_down_ || bursts_.empty())
        return;
    const auto first = std::ranges::min_element(bursts_, {}, [](const auto& burst) { return burst.second.until; });
    timer_.expires_at(first->second.until);
    timer_.async_wait([this, alive = alive_token_](const boost::system::error_code& error) {
        // The lock succeeds only while the log still lives.
        if (!error && alive.lock())
            on_timer();
    });
    waiting_ = true;
}

void cf_repeat_log_t::on_timer()
{
    waiting_ = false;
    end_passed();
    wait();
}

cf_repeat_log_t::bursts_t::iterator cf_repeat_log_t::end(bursts_t::iterator burst)
{
    const auto& [kind, state] = *burst;
    if (state.repeats > 0 && cf_log_t::level_ <= state.level) {
        // Three repeats give "<kind> (repeated 3 times)", one gives "(repeated once)"; the summary
        // names the kind, not the line.
        const std::string times = state.repeats == 1 ? "once" : std::to_string(state.repeats) + " times";
        cf_log(state.level, kind + " (repeated " + times + ")");
    }
    return bursts_.erase(burst);
}
