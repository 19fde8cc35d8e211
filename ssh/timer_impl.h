#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "ssh/timer.h"

namespace ox::ssh::io {

// A timer on the steady clock of the event loop. Its callback never runs
// after the timer is started again or destroyed.
class timer_impl_t : public timer_t {
public:
    explicit timer_impl_t(boost::asio::io_context& loop);
    ~timer_impl_t() override;

    // Durations too long for the clock end at its last time point; one of 0
    // or less expires at once. A failed wait throws
    // boost::system::system_error "timer" out of the event loop.
    void start(std::int64_t milliseconds, std::function<void()> callback) override;
    // Stops a pending expiry: its callback never runs.
    void cancel();

private:

    boost::asio::io_context& loop_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    std::function<void()> callback_;
    std::shared_ptr<bool> cancelled_;
};

} // namespace ox::ssh::io
