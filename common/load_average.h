#pragma once
// Counts reported now and then, smoothed into per-second rates over one, five
// and fifteen minutes. The owner adds counts and ticks once a second.

#include <cstdint>

class cf_load_average_t {
public:
    // Back to all zero, as at construction.
    void reset() noexcept { *this = cf_load_average_t(); }
    // Adds `count` to what the next tick folds in.
    void add(std::uint64_t count) noexcept { pending_ += count; }
    // True when counts were added since the last tick.
    bool has_pending() const noexcept { return pending_ != 0; }
    // Folds the pending count into the averages; an average that saw nothing
    // for its whole period drops to exactly 0.
    void tick() noexcept;

    double one_minute() const noexcept { return one_minute_; }
    double five_minutes() const noexcept { return five_minutes_; }
    double fifteen_minutes() const noexcept { return fifteen_minutes_; }

private:
    double one_minute_ = 0;
    double five_minutes_ = 0;
    double fifteen_minutes_ = 0;
    std::uint64_t pending_ = 0;
    std::uint32_t idle_seconds_ = 0;
};
