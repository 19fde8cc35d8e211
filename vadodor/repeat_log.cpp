#include "vadodor/repeat_log.h"

#include <iterator>

void cf_repeat_log_t::log(cf_log_t::level_t level, const std::string& kind, const std::string& line)
{
    const clock_t::time_point now = clock_t::now();
    for (auto burst = bursts_.begin(); burst != bursts_.end();)
        burst = burst->second.until <= now ? end(burst) : std::next(burst);
    auto [burst, fresh] = bursts_.try_emplace(kind, burst_t {level, now + window_});
    if (!fresh)
        ++burst->second.repeats;
    else if (cf_log_t::level_ <= level)
        cf_log(level, line);
}

void cf_repeat_log_t::flush()
{
    for (auto burst = bursts_.begin(); burst != bursts_.end();)
        burst = end(burst);
}

cf_repeat_log_t::bursts_t::iterator cf_repeat_log_t::end(bursts_t::iterator burst)
{
    const auto& [kind, state] = *burst;
    if (state.repeats > 0 && cf_log_t::level_ <= state.level) {
        const std::string times = state.repeats == 1 ? "once" : std::to_string(state.repeats) + " times";
        cf_log(state.level, kind + " (repeated " + times + ")");
    }
    return bursts_.erase(burst);
}
