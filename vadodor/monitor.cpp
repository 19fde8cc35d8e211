#include "vadodor/monitor.h"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/inventory.h"
#include "vadodor/task.h"
#include "vadodor/tasks/task_factory.h"

struct cf_monitor_t::launch_record_t {
    // Launches decided by the relaunch policy within the history window.
    std::deque<std::chrono::steady_clock::time_point> launches;
    std::unique_ptr<boost::asio::steady_timer> relaunch_timer;
    bool relaunch_pending = false;
    // A start was asked for while the previous process was still stopping.
    bool restart_requested = false;
    // Requests for the component's service, waiting for it to run.
    std::deque<waiter_t> waiters;

    void forget()
    {
        launches.clear();
        if (relaunch_timer)
            relaunch_timer->cancel();
        relaunch_pending = false;
        restart_requested = false;
    }
};

namespace {

const std::set<ox::Application> reload_all_apps = {
    ox::APP_SCAN_ENGINE, ox::APP_NET_CHECK, ox::APP_HTTPD,        ox::APP_ICAPD,        ox::APP_GATED,
    ox::APP_MAILD,       ox::APP_ANTISPAM,  ox::APP_MESHD,        ox::APP_MAC_FIREWALL, ox::APP_LINUX_FIREWALL,
};

// On-demand services: leaving the run list does not stop them.
const std::set<ox::Application> kept_when_leaving = {
    ox::APP_SCAN_ENGINE, ox::APP_NET_CHECK, ox::APP_CLOUDD, ox::APP_MAILD, ox::APP_ANTISPAM,
};

constexpr std::size_t max_recent_launches = 10;

// Ends that no relaunch can mend: missing or broken installation, bad configuration.
bool ends_relaunching(ox::ErrorCode code)
{
    switch (code) {
    case ox::EC_NOT_INSTALLED:
    case ox::EC_INVALID_BASE_SET:
    case ox::EC_NOT_IMPLEMENTED:
    case ox::EC_BAD_CONFIG:
    case ox::EC_BAD_EXECUTABLE:
    case ox::EC_NO_CORE_ENGINE:
    case ox::EC_NO_VIRUS_BASES:
    case ox::EC_INCOMPATIBLE:
    case ox::EC_NO_KERNEL_MODULE:
        return true;
    default:
        return code >= ox::EC_NO_LOOKUPD && code <= ox::EC_NO_CLOUDD;
    }
}

} // namespace

cf_monitor_t::cf_monitor_t(cf_inventory_t& inventory)
    : inventory_(inventory),
      shutdown_connection_(inventory.shutdown_signal().connect([this] { on_shutdown(); }))
{
}

cf_monitor_t::~cf_monitor_t() = default;

void cf_monitor_t::log(int level, ox::Application app, const std::string& text) const
{
    if (cf_log_t::level_ <= level)
        cf_log(static_cast<cf_log_t::level_t>(level), "Monitor: " + cf_enum_lex(app) + ": " + text);
}

cf_monitor_t::launch_record_t& cf_monitor_t::record(ox::Application app)
{
    auto& slot = records_[app];
    if (!slot)
        slot = std::make_unique<launch_record_t>();
    return *slot;
}

void cf_monitor_t::add_reload_all()
{
    reload_set_.insert(reload_all_apps.begin(), reload_all_apps.end());
}

void cf_monitor_t::add_reload(const std::vector<ox::Application>& apps)
{
    reload_set_.insert(apps.begin(), apps.end());
}

void cf_monitor_t::emit_reload()
{
    if (reload_set_.empty())
        return;
    reload_signal_(reload_set_);
    reload_set_.clear();
}

void cf_monitor_t::apply_runlist(std::set<ox::Application> runlist)
{
    std::vector<ox::Application> leaving;
    std::ranges::set_difference(runlist_, runlist, std::back_inserter(leaving));
    std::erase_if(leaving, [](ox::Application app) { return kept_when_leaving.contains(app); });
    runlist_ = std::move(runlist);
    for (ox::Application app : leaving)
        terminate(app);
    emit_reload();
    for (ox::Application app : std::vector(runlist_.begin(), runlist_.end()))
        ensure_running(app);
}

void cf_monitor_t::terminate(ox::Application app)
{
    if (!cf_has_task_slot(app)) {
        if (app != ox::APP_MAC_GUI && app != ox::APP_LINUX_GUI)
            log(cf_log_t::Warning, app, "Can not terminate");
        return;
    }
    std::shared_ptr<cf_task_t> task = slots_[app].lock();
    if (!task)
        return;
    task->terminate();
    if (auto entry = records_.find(app); entry != records_.end())
        entry->second->forget();
}

std::shared_ptr<cf_task_t> cf_monitor_t::alive_task(ox::Application app) const
{
    auto slot = slots_.find(app);
    if (slot == slots_.end())
        return nullptr;
    std::shared_ptr<cf_task_t> task = slot->second.lock();
    return task && task->is_alive() ? task : nullptr;
}

void cf_monitor_t::ensure_running(ox::Application app)
{
    boost::system::error_code failure;
    try {
        get_or_launch(app);
    } catch (const std::exception& error) {
        report_launch_failure(app, error);
        failure = cf_error_code_of(&error);
    }
    // Outside the handler, so that a waiter's own failure is not taken for a
    // failed launch.
    if (failure)
        answer_waiters(app, failure);
    else if (alive_task(app))
        answer_waiters(app, {});
}

void cf_monitor_t::report_launch_failure(ox::Application app, const std::exception& error)
{
    bool in_runlist = runlist_.contains(app);
    log(in_runlist ? cf_log_t::Warning : cf_log_t::Debug, app, cf_what(error));
    ox::ErrorCode code = cf_proto_code_of(&error);
    cf_appinfo_hub_t::report_terminated(app, 0, code);
    // A launch that a system call failed (fork, no descriptors left) counts
    // like a crash, so the component is retried by the policy.
    const auto* system = dynamic_cast<const boost::system::system_error*>(&error);
    if (in_runlist && system && system->code().category() == boost::system::system_category())
        relaunch(app);
}

void cf_monitor_t::when_running(ox::Application app, waiter_t waiter)
{
    if (alive_task(app))
        return waiter({});
    record(app).waiters.push_back(std::move(waiter));
    relaunch(app);
}

void cf_monitor_t::answer_waiters(ox::Application app, const boost::system::error_code& error)
{
    auto entry = records_.find(app);
    if (entry == records_.end())
        return;
    // A waiter may queue another request of the same component; it is served
    // in this pass too.
    std::deque<waiter_t>& waiters = entry->second->waiters;
    while (!waiters.empty()) {
        waiter_t waiter = std::move(waiters.front());
        waiters.pop_front();
        waiter(error);
    }
}

bool cf_monitor_t::has_waiters(ox::Application app) const
{
    auto entry = records_.find(app);
    return entry != records_.end() && !entry->second->waiters.empty();
}

void cf_monitor_t::get_or_launch(ox::Application app)
{
    std::shared_ptr<cf_task_t> task = slots_[app].lock();
    if (task && task->is_alive())
        return;
    if (task && !task->has_ended()) {
        record(app).restart_requested = true;
        return;
    }
    task = cf_make_task(inventory_, app);
    launch(task);
    slots_[app] = task;
}

void cf_monitor_t::on_task_terminated(ox::Application app, ox::ErrorCode code)
{
    auto entry = records_.find(app);
    if (entry != records_.end() && entry->second->restart_requested) {
        entry->second->restart_requested = false;
        return ensure_running(app);
    }
    if (ends_relaunching(code))
        return;
    if (code == ox::EC_OK && entry != records_.end()) {
        entry->second->relaunch_pending = false;
        entry->second->launches.clear();
    }
    if (runlist_.contains(app) || has_waiters(app))
        relaunch(app);
}

void cf_monitor_t::relaunch(ox::Application app)
{
    launch_record_t& entry = record(app);
    if (entry.relaunch_pending)
        return;
    const cf_timings_t& timings = inventory_.timings();
    auto now = std::chrono::steady_clock::now();
    while (!entry.launches.empty() && entry.launches.front() < now - timings.relaunch_history)
        entry.launches.pop_front();
    std::size_t recent = entry.launches.size();
    // Counted before acting, so that a launch failing inside ensure_running
    // sees this launch in the history and is delayed rather than repeated.
    entry.launches.push_back(now);
    if (recent == 0) {
        log(cf_log_t::Debug, app, "Relaunching now");
        ensure_running(app);
    } else if (recent < max_recent_launches || !entry.waiters.empty()) {
        if (!entry.relaunch_timer)
            entry.relaunch_timer = std::make_unique<boost::asio::steady_timer>(inventory_.io_service());
        entry.relaunch_timer->expires_after(timings.relaunch_delay);
        entry.relaunch_timer->async_wait(
            [this, app](const boost::system::error_code& error) { on_relaunch_timer(app, error); });
        entry.relaunch_pending = true;
        auto delay = std::chrono::duration_cast<std::chrono::seconds>(timings.relaunch_delay);
        log(cf_log_t::Debug, app, "Relaunching after " + std::to_string(delay.count()) + "s");
    } else {
        log(cf_log_t::Warning, app, "Decided to be broken");
    }
}

void cf_monitor_t::on_relaunch_timer(ox::Application app, const boost::system::error_code& error)
{
    record(app).relaunch_pending = false;
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        return log(cf_log_t::Warning, app, "Delayed launch timer: " + error.message());
    if (runlist_.contains(app) || has_waiters(app))
        ensure_running(app);
}

void cf_monitor_t::on_shutdown()
{
    runlist_.clear();
    for (auto& [app, entry] : records_) {
        if (entry->relaunch_timer)
            entry->relaunch_timer->cancel();
        entry->restart_requested = false;
        // Queued requests are dropped unanswered; their connections close with the daemon.
        entry->waiters.clear();
    }
}
