#pragma once
// Stops the on-demand services that nobody uses: counts each service's
// consecutive statistics reports without clients and asks the monitor to stop
// it when the count reaches its idle limit, the configured idle time in whole
// seconds (a service reports once a second). A launch, a request for the
// service and a report with clients reset the count.

#include <map>

#include <boost/signals2/connection.hpp>

#include "application.pb.h"

class cf_config_store_t;
class cf_inventory_t;
class cf_monitor_t;

namespace ox {
class AppStat;
}

class cf_idle_detector_t {
public:
    explicit cf_idle_detector_t(cf_inventory_t& inventory);

    // Called by the monitor after each successful launch.
    void application_started(ox::Application app);
    // Called for every request that needs the application.
    void application_required(ox::Application app);
    // The number of idle reports that stops the service: 0 (never) for an
    // application that is not watched, one whose configuration makes it run
    // always, or an idle time below a second.
    int idle_limit(ox::Application app) const;

private:
    void on_stat(const ox::AppStat& stat);

    cf_monitor_t& monitor_;
    const cf_config_store_t& config_store_;
    std::map<ox::Application, int> idle_counts_;
    boost::signals2::scoped_connection stat_connection_;
};
