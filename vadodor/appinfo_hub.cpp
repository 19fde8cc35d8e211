/*
 * Keeps the latest status of each running application and emits it through the appinfo signal
 * whenever it changes. Client applications are keyed by application and pid, and an end report
 * removes them. Component applications keep one entry per application, and an end report stays
 * stored. Switch-offs are queued and applied on a later turn of the event loop. Any code can
 * report a process end through the static report_terminated signal, which every hub joins in its
 * constructor.
 */
#include "vadodor/appinfo_hub.h"

#include <algorithm>
#include <ctime>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include "common/proto_eq.h"

#include "vadodor/inventory.h"

boost::signals2::signal<void(ox::Application, int, ox::ErrorCode)> cf_appinfo_hub_t::report_terminated;

namespace {

// Client applications can run as several processes at once, so publish keys them by pid. Every
// other application is a component with one entry.
bool is_client_app(ox::Application app)
{
    switch (app) {
    case ox::APP_LOTUS:
    case ox::APP_MAC_GUI:
    case ox::APP_LINUX_GUI:
    case ox::APP_COMMAND_LINE_TOOL:
    case ox::APP_HQSCAN:
        return true;
    default:
        return false;
    }
}

bool is_finished(const ox::AppInfo& info)
{
    return info.has_exit_time() || info.has_switch_off_time();
}

bool same(const ox::AppInfo& a, const ox::AppInfo& b)
{
    return cf_proto_eq(a, b);
}

std::uint64_t now()
{
    return static_cast<std::uint64_t>(std::time(nullptr));
}

} // namespace

// The scoped connection ends the subscription when the hub is destroyed, so the static signal
// never calls a destroyed hub.
cf_appinfo_hub_t::cf_appinfo_hub_t(cf_inventory_t& inventory)
    : inventory_(inventory),
      terminated_connection_(report_terminated.connect(
          [this](ox::Application app, int pid, ox::ErrorCode code) { on_terminated(app, pid, code); }))
{
}

void cf_appinfo_hub_t::publish(const ox::AppInfo& info)
{
    if (is_client_app(info.app()))
        publish_client(info);
    else
        publish_component(info);
}

void cf_appinfo_hub_t::publish_client(const ox::AppInfo& info)
{
    // A client entry matches only on both application and pid. Two instances of the same GUI are
    // two entries.
    auto entry = std::find_if(infos_.begin(), infos_.end(), [&](const ox::AppInfo& stored) {
        return stored.app() == info.app() && stored.pid() == info.pid();
    });
    // A finished client is dropped from the list, but its end is still emitted, even when no entry
    // was stored, so subscribers see it.
    if (is_finished(info)) {
        if (entry != infos_.end())
            infos_.erase(entry);
    } else if (entry == infos_.end()) {
        infos_.push_back(info);
    } else if (same(*entry, info)) {
        return;
    } else {
        *entry = info;
    }
    appinfo(info);
}

void cf_appinfo_hub_t::publish_component(const ox::AppInfo& info)
{
    auto entry = std::find_if(infos_.begin(), infos_.end(),
                              [&](const ox::AppInfo& stored) { return stored.app() == info.app(); });
    if (entry == infos_.end()) {
        infos_.push_back(info);
    } else if (same(*entry, info)) {
        return;
    } else if (!is_finished(info) || info.pid() == entry->pid() || is_finished(*entry)) {
        *entry = info;
    } else {
        // A late end report of an earlier process must not hide the running one.
        return;
    }
    appinfo(info);
}

void cf_appinfo_hub_t::report_switch_on(ox::Application app, int pid)
{
    ox::AppInfo info;
    info.set_app(app);
    info.set_pid(pid);
    info.set_switch_on_time(now());
    publish(info);
}

void cf_appinfo_hub_t::report_switch_off(ox::Application app, int pid)
{
    // Only the first switch-off of a batch posts the apply step, so one posted call drains every
    // record queued before it runs.
    if (pending_off_.empty())
        boost::asio::post(inventory_.io_service(), [this] { apply_switch_offs(); });
    ox::AppInfo& record = pending_off_.emplace_back();
    record.set_app(app);
    record.set_pid(pid);
    record.set_switch_off_time(now());
}

void cf_appinfo_hub_t::apply_switch_offs()
{
    for (ox::AppInfo& record : pending_off_) {
        auto entry = std::find_if(infos_.begin(), infos_.end(), [&](const ox::AppInfo& stored) {
            return stored.app() == record.app() && stored.pid() == record.pid();
        });
        // The record is swapped in only while the process has not exited, so a switch-off never
        // hides an exit. No appinfo is emitted for it.
        if (entry != infos_.end() && !entry->has_exit_time())
            entry->Swap(&record);
    }
    pending_off_.clear();
}

void cf_appinfo_hub_t::on_terminated(ox::Application app, int pid, ox::ErrorCode code)
{
    // Pending switch-offs of this application, for any pid, are dropped so that the exit recorded
    // next is not overwritten when the queue is applied.
    std::erase_if(pending_off_, [app](const ox::AppInfo& record) { return record.app() == app; });
    ox::AppInfo info;
    info.set_app(app);
    info.set_pid(pid);
    info.set_exit_time(now());
    info.set_exit_code(code);
    publish(info);
}
