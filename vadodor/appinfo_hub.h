#pragma once
// The publish/subscribe point of process status: the latest info per component
// application (and per pid for client applications), replayed to subscribers.

#include <list>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "application.pb.h"
#include "error.pb.h"

class cf_inventory_t;

class cf_appinfo_hub_t {
public:
    // Any part reports the end of a process or client through this signal
    // without knowing the hub: (application, pid, exit code).
    static boost::signals2::signal<void(ox::Application, int, ox::ErrorCode)> report_terminated;

    explicit cf_appinfo_hub_t(cf_inventory_t& inventory);

    // Stores the info and emits `appinfo`, unless it changes nothing or is the
    // late end report of an earlier process of a running component.
    void publish(const ox::AppInfo& info);
    // Publishes {app, pid, switch_on_time = now}; called when a task is attached.
    void report_switch_on(ox::Application app, int pid);
    // Records that the process is being stopped; applied on a later turn of the
    // event loop, without a notification, unless it has ended by then.
    void report_switch_off(ox::Application app, int pid);

    // The stored infos in insertion order, for the replay to a new subscriber.
    const std::list<ox::AppInfo>& infos() const { return infos_; }

    boost::signals2::signal<void(const ox::AppInfo&)> appinfo;

private:
    void publish_client(const ox::AppInfo& info);
    void publish_component(const ox::AppInfo& info);
    void on_terminated(ox::Application app, int pid, ox::ErrorCode code);
    void apply_switch_offs();

    cf_inventory_t& inventory_;
    std::list<ox::AppInfo> infos_;
    std::vector<ox::AppInfo> pending_off_;
    boost::signals2::scoped_connection terminated_connection_;
};
