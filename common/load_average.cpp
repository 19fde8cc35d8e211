/*
 * Each tick blends the pending count into three exponential averages, then zeroes any average that
 * has stayed idle for its full period.
 */
#include "common/load_average.h"

namespace {

// exp(-1/60), exp(-1/300), exp(-1/900) and their complements, as the nearest doubles.
constexpr double e1 = 0.9834714538216175;
constexpr double f1 = 0.01652854617838251;
constexpr double e5 = 0.9966722160545233;
constexpr double f5 = 0.0033277839454767255;
constexpr double e15 = 0.9988895059442793;
constexpr double f15 = 0.0011104940557207232;

} // namespace

void cf_load_average_t::tick() noexcept
{
    auto x = static_cast<double>(pending_);
    one_minute_ = one_minute_ * e1 + x * f1;
    five_minutes_ = five_minutes_ * e5 + x * f5;
    fifteen_minutes_ = fifteen_minutes_ * e15 + x * f15;
    if (pending_ != 0) {
        idle_seconds_ = 0;
    } else {
        ++idle_seconds_;
        // After 60 idle ticks the one-minute average would still hold about 37% of its old value,
        // so it is cleared instead.
        if (idle_seconds_ >= 60)
            one_minute_ = 0;
        if (idle_seconds_ >= 300)
            five_minutes_ = 0;
        if (idle_seconds_ >= 900)
            fifteen_minutes_ = 0;
    }
    pending_ = 0;
}
