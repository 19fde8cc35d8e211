#pragma once
// The publish/subscribe point of statistics; nothing is kept.

#include <boost/signals2/signal.hpp>

namespace ox {
class AppStat;
}

class cf_stat_hub_t {
public:
    // Emits `stat` with the current time in seconds, when anybody listens.
    void publish(const ox::AppStat& stat);

    boost::signals2::signal<void(long, const ox::AppStat&)> stat;
};
