/*
 * A one-shot timer whose pending callbacks can be voided. Each start() makes a fresh steady_timer
 * and a fresh shared cancelled flag, and the wait handler holds its own copy of that flag.
 * Restarting, cancel() and the destructor set the flag, so a handler that still runs afterwards
 * returns before touching this object.
 */
#include "ssh/timer_impl.h"

#include <chrono>
#include <utility>

#include <boost/system/system_error.hpp>

namespace ox::ssh::io {
namespace {

using clock_t_ = std::chrono::steady_clock;

// now + milliseconds, held at the clock's last time point instead of
// overflowing; a duration that has already passed expires at once.
clock_t_::time_point deadline(std::int64_t milliseconds)
{
    const clock_t_::time_point now = clock_t_::now();
    if (milliseconds <= 0)
        return now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(clock_t_::time_point::max() - now);
    // Example: with 1000 ms left before the clock's last point, a request for 5000 ms returns
    // max() instead of adding and overflowing the time_point.
    if (milliseconds >= left.count())
        return clock_t_::time_point::max();
    return now + std::chrono::milliseconds(milliseconds);
}

} // namespace

timer_impl_t::timer_impl_t(boost::asio::io_context& loop) : loop_(loop)
{
}

timer_impl_t::~timer_impl_t()
{
    if (cancelled_)
        *cancelled_ = true;
}

void timer_impl_t::cancel()
{
    if (cancelled_)
        *cancelled_ = true;
    if (timer_) {
        boost::system::error_code error;
        timer_->cancel(error);
        if (error)
            throw boost::system::system_error(error, "cancel");
    }
}

void timer_impl_t::start(std::int64_t milliseconds, std::function<void()> callback)
{
    cancel();
    callback_ = std::move(callback);
    // A new flag for each start leaves the old handler tied to the old flag, which is now set.
    cancelled_ = std::make_shared<bool>(false);
    timer_ = std::make_unique<boost::asio::steady_timer>(loop_);
    try {
        timer_->expires_at(deadline(milliseconds));
    } catch (const boost::system::system_error& failure) {
        throw boost::system::system_error(failure.code(), "expires_from_now");
    }
    timer_->async_wait([this, cancelled = cancelled_](const boost::system::error_code& error) {
        if (*cancelled)
            return;
        if (error)
            throw boost::system::system_error(error, "timer");
        // The callback is moved out before it runs, so it may call start() again and replace
        // callback_ safely.
        std::function<void()> callback = std::move(callback_);
        callback();
    });
}

} // namespace ox::ssh::io
