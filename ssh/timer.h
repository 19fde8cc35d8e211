#pragma once

#include <cstdint>
#include <functional>

namespace ox::ssh::io {

// A one-shot timer.
class timer_t {
public:
    virtual ~timer_t() = default;
    // Calls `callback` once, `milliseconds` from now; a pending expiry of this
    // timer is cancelled and its callback never runs.
    virtual void start(std::int64_t milliseconds, std::function<void()> callback) = 0;
};

} // namespace ox::ssh::io
