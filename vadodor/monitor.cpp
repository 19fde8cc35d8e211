/*
 * Keeps the run list and drives each component through weakly held task slots and per-component
 * launch records. A start runs ensure_running, get_or_launch, launch_new and launch; a failure is
 * logged, reported and handed to the queued waiters. An end returns through on_task_terminated,
 * which finishes a requested restart, leaves an end before the start to launch_new, or asks the
 * relaunch policy. carry_out then acts on the policy's decision at once or after a delay. Reload
 * requests gather in reload_set_ and go out as one signal.
 */
#include "vadodor/monitor.h"

#include <algorithm>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/idle_detector.h"
#include "vadodor/inventory.h"
#include "vadodor/launch_record.h"
#include "vadodor/task.h"
#include "vadodor/tasks/hqagent_task.h"
#include "vadodor/tasks/socket_waiters.h"
#include "vadodor/tasks/task_factory.h"
#include "vadodor/tasks/update_task.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/installation.h"

namespace {

// Reload sets only collect components; emit_reload() signals them in one batch and clears the set.
const std::set<ox::Application> reload_all_apps = {
    ox::APP_SCAN_ENGINE, ox::APP_NET_CHECK, ox::APP_HTTPD,        ox::APP_ICAPD,        ox::APP_GATED,
    ox::APP_MAILD,       ox::APP_ANTISPAM,  ox::APP_MESHD,        ox::APP_MAC_FIREWALL, ox::APP_LINUX_FIREWALL,
};

// On-demand services: leaving the run list does not stop them.
const std::set<ox::Application> kept_when_leaving = {
    ox::APP_SCAN_ENGINE, ox::APP_NET_CHECK, ox::APP_CLOUDD, ox::APP_MAILD, ox::APP_ANTISPAM,
};

const std::set<ox::Application> reload_after_update_apps = {
    ox::APP_SCAN_ENGINE, ox::APP_HTTPD, ox::APP_ICAPD, ox::APP_GATED, ox::APP_MAILD, ox::APP_ANTISPAM,
};

// The components that follow a scan engine or a gateway.
const std::set<ox::Application> scan_engine_dependants = {ox::APP_NET_CHECK, ox::APP_MESHD};
const std::set<ox::Application> gateway_dependants = {ox::APP_MAC_FIREWALL, ox::APP_LINUX_FIREWALL};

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

// Creates the record on first use, so callers always get one; find_record() returns null for a
// component never seen instead.
cf_launch_record_t& cf_monitor_t::record(ox::Application app)
{
    auto& slot = records_[app];
    if (!slot)
        slot = std::make_unique<cf_launch_record_t>(inventory_.io_service(), app);
    return *slot;
}

cf_launch_record_t* cf_monitor_t::find_record(ox::Application app) const
{
    auto entry = records_.find(app);
    return entry == records_.end() ? nullptr : entry->second.get();
}

void cf_monitor_t::add_reload_all()
{
    reload_set_.insert(reload_all_apps.begin(), reload_all_apps.end());
}

void cf_monitor_t::add_reload(const std::vector<ox::Application>& apps)
{
    reload_set_.insert(apps.begin(), apps.end());
}

// Only an installed engine or gateway that is not alive adds its dependants; nothing is emitted
// here.
void cf_monitor_t::add_reload_dependants()
{
    if (is_installed(ox::APP_SCAN_ENGINE) && !alive_task(ox::APP_SCAN_ENGINE))
        reload_set_.insert(scan_engine_dependants.begin(), scan_engine_dependants.end());
    if (is_installed(ox::APP_GATED) && !alive_task(ox::APP_GATED))
        reload_set_.insert(gateway_dependants.begin(), gateway_dependants.end());
}

void cf_monitor_t::reload_after_update()
{
    reload_set_.insert(reload_after_update_apps.begin(), reload_after_update_apps.end());
    emit_reload();
    // Walks a copy of the run list, since waiters answered inside ensure_running may change
    // runlist_ (start_hqagent, stop_hqagent).
    if (is_installed(ox::APP_SCAN_ENGINE) && !alive_task(ox::APP_SCAN_ENGINE))
        for (ox::Application app : std::vector(runlist_.begin(), runlist_.end()))
            ensure_running(app);
}

bool cf_monitor_t::is_installed(ox::Application app) const
{
    const cf_installation_t* installation = inventory_.config_store().installation();
    return installation && installation->is_installed(app);
}

bool cf_monitor_t::update_runs() const
{
    auto slot = slots_.find(ox::APP_UPDATE);
    const std::shared_ptr<cf_task_t> task = slot == slots_.end() ? nullptr : slot->second.lock();
    // A task that is no longer alive but has not ended still counts, so no second Update starts
    // before the reap.
    return task && !task->has_ended();
}

int cf_monitor_t::start_update_task()
{
    // Checked before a task is made, so a refused start creates no process.
    if (update_runs())
        throw boost::system::system_error(cf_make_error_code(ox::EC_ALREADY_IN_PROGRESS));
    std::shared_ptr<cf_task_t> task = cf_update_task_t::create(inventory_);
    launch_new(ox::APP_UPDATE, task);
    return task->pid();
}

void cf_monitor_t::stop_update()
{
    if (!update_runs())
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_READY));
    terminate(ox::APP_UPDATE);
}

void cf_monitor_t::terminate_update()
{
    terminate(ox::APP_UPDATE);
}

void cf_monitor_t::emit_reload()
{
    if (reload_set_.empty())
        return;
    reload_signal_(reload_set_);
    // Cleared after the signal, so each batch is delivered once.
    reload_set_.clear();
}

void cf_monitor_t::apply_runlist(std::set<ox::Application> runlist)
{
    // The always-run components join every list, so they never appear as leaving.
    runlist.insert(always_run_.begin(), always_run_.end());
    // Example: old list {HTTPD, MAILD, ICAPD}, new {ICAPD}, always-run {HQAGENT}: the agent is
    // added, set_difference gives {HTTPD, MAILD}, MAILD is dropped as on-demand, so only HTTPD is
    // terminated.
    std::vector<ox::Application> leaving;
    // Both operands are sorted sets, as set_difference requires.
    std::ranges::set_difference(runlist_, runlist, std::back_inserter(leaving));
    std::erase_if(leaving, [](ox::Application app) { return kept_when_leaving.contains(app); });
    // Stored before the terminations, so the relaunch policy, which reads runlist_ when their ends
    // arrive, treats leaving components as not wanted.
    runlist_ = std::move(runlist);
    for (ox::Application app : leaving)
        terminate(app);
    emit_reload();
    for (ox::Application app : std::vector(runlist_.begin(), runlist_.end()))
        ensure_running(app);
}

std::shared_ptr<cf_hqagent_task_t> cf_monitor_t::hqagent_task() const
{
    std::shared_ptr<cf_task_t> task = alive_task(ox::APP_HQAGENT);
    if (!task)
        throw boost::system::system_error(cf_make_error_code(ox::EC_NO_HQAGENT));
    // The cast rests on the factory making the agent's task of this class.
    return std::static_pointer_cast<cf_hqagent_task_t>(task);
}

void cf_monitor_t::start_hqagent(std::function<void(const std::exception_ptr&)> callback)
{
    always_run_.insert(ox::APP_HQAGENT);
    // Also added to the current list, so the policy treats the agent as wanted right away;
    // when_running then launches it.
    runlist_.insert(ox::APP_HQAGENT);
    when_running(ox::APP_HQAGENT, [callback = std::move(callback)](const boost::system::error_code& error) {
        callback(error ? unavailable(ox::APP_HQAGENT, error) : nullptr);
    });
}

void cf_monitor_t::keep_hqagent()
{
    // Only the always-run set changes, so the agent joins at the next apply_runlist().
    always_run_.insert(ox::APP_HQAGENT);
}

void cf_monitor_t::stop_hqagent()
{
    always_run_.erase(ox::APP_HQAGENT);
    // Removed before terminating, so its end is not planned as that of a wanted component.
    runlist_.erase(ox::APP_HQAGENT);
    terminate(ox::APP_HQAGENT);
}

void cf_monitor_t::terminate(ox::Application app)
{
    if (!cf_has_task_slot(app)) {
        // Components without a task slot warn, except the GUI ones, which are skipped silently.
        if (app != ox::APP_MAC_GUI && app != ox::APP_LINUX_GUI)
            log(cf_log_t::Warning, app, "Can not terminate");
        return;
    }
    // operator[] may insert an empty slot; an expired or empty one means nothing runs.
    std::shared_ptr<cf_task_t> task = slots_[app].lock();
    if (!task)
        return;
    task->terminate();
    // Clears the record's launch history and advances it by the forget event, so the stop leaves
    // no history for the relaunch policy.
    if (cf_launch_record_t* entry = find_record(app)) {
        entry->launches.clear();
        entry->advance(cf_launch_event_t::forget);
    }
}

std::shared_ptr<cf_task_t> cf_monitor_t::alive_task(ox::Application app) const
{
    // find() rather than operator[], since the method is const and must add no slot.
    auto slot = slots_.find(app);
    if (slot == slots_.end())
        return nullptr;
    std::shared_ptr<cf_task_t> task = slot->second.lock();
    return task && task->is_alive() ? task : nullptr;
}

void cf_monitor_t::ensure_running(ox::Application app)
{
    // When get_or_launch only asked for a restart or the record refused the launch, no task is
    // alive and the waiters keep waiting.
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

void cf_monitor_t::get_or_launch(ox::Application app)
{
    // operator[] leaves an empty slot for a component never launched, which locks to null.
    std::shared_ptr<cf_task_t> task = slots_[app].lock();
    if (task && task->is_alive())
        return;
    // Still stopping: the restart phase makes on_task_terminated() start it once the end arrives.
    if (task && !task->has_ended()) {
        record(app).advance(cf_launch_event_t::restart);
        return;
    }
    launch_new(app, cf_make_task(inventory_, app));
}

void cf_monitor_t::launch_new(ox::Application app, const std::shared_ptr<cf_task_t>& task)
{
    cf_launch_record_t& entry = record(app);
    // A refused launch event returns without launching or throwing; the record decides whether a
    // launch may start.
    if (!entry.advance(cf_launch_event_t::launch))
        return;
    try {
        launch(task);
    } catch (...) {
        // The launched event leaves the launching phase before the failure propagates.
        entry.advance(cf_launch_event_t::launched);
        throw;
    }
    slots_[app] = task;
    // A child that ended before it was attached was reported inside the
    // launch; acting on it there would have launched its successor while this
    // launch still held the slot.
    const bool ended_before_start = entry.phase() == cf_launch_phase_t::ended_before_start;
    // The phase is read before the launched event advances it.
    entry.advance(cf_launch_event_t::launched);
    inventory_.idle_detector().application_started(app);
    if (ended_before_start)
        handle_end_before_start(app, entry.end_before_start);
}

void cf_monitor_t::report_launch_failure(ox::Application app, const std::exception& error)
{
    // Run-list members warn; on-demand starts only log at debug.
    bool in_runlist = runlist_.contains(app);
    log(in_runlist ? cf_log_t::Warning : cf_log_t::Debug, app, cf_what(error));
    ox::ErrorCode code = cf_proto_code_of(&error);
    cf_appinfo_hub_t::report_terminated(app, 0, code);
    // A launch that a system call failed (fork, no descriptors left) counts
    // like a crash, so the component is retried by the policy.
    const auto* system = dynamic_cast<const boost::system::system_error*>(&error);
    // Only run-list members are retried here; an on-demand start that fails just fails its
    // waiters.
    if (in_runlist && system && system->code().category() == boost::system::system_category())
        relaunch(app);
}

void cf_monitor_t::when_running(ox::Application app, waiter_t waiter)
{
    // An alive component answers at once, inside this call.
    if (alive_task(app))
        return waiter({});
    record(app).waiters.push_back(std::move(waiter));
    // Queued before the policy runs, so a launch inside relaunch() answers this waiter too.
    relaunch(app);
}

std::exception_ptr cf_monitor_t::unavailable(ox::Application app, const boost::system::error_code& error)
{
    return std::make_exception_ptr(boost::system::system_error(error, cf_enum_lex(app)));
}

void cf_monitor_t::answer_waiters(ox::Application app, const boost::system::error_code& error)
{
    cf_launch_record_t* entry = find_record(app);
    if (!entry)
        return;
    // A waiter may queue another request of the same component; it is served
    // in this pass too.
    while (!entry->waiters.empty()) {
        // Moved out and popped before the call, so a waiter that queues another does not change
        // the element being run.
        waiter_t waiter = std::move(entry->waiters.front());
        entry->waiters.pop_front();
        waiter(error);
    }
}

void cf_monitor_t::on_task_terminated(ox::Application app, ox::ErrorCode code)
{
    cf_launch_record_t& entry = record(app);
    // The phase is taken before the ended event changes it.
    const cf_launch_phase_t before = entry.phase();
    if (!entry.advance(cf_launch_event_t::ended))
        return;
    switch (before) {
    case cf_launch_phase_t::launching:
        // The end before the start: the launch acts on it once it has returned.
        entry.end_before_start = code;
        return;
    case cf_launch_phase_t::restart:
        // A restart requested while stopping starts at once, without the policy.
        return ensure_running(app);
    default:
        return relaunch_after_end(app, code);
    }
}

void cf_monitor_t::handle_end_before_start(ox::Application app, ox::ErrorCode code)
{
    // The requests that waited for this launch never reached its task, whose
    // end would have failed them; they must not wait for a process that is gone.
    answer_waiters(app, cf_service_end_error(code));
    relaunch_after_end(app, code);
}

void cf_monitor_t::relaunch_after_end(ox::Application app, ox::ErrorCode code)
{
    cf_launch_record_t& entry = record(app);
    cf_relaunch_plan_t plan = cf_plan_after_end(
        code, entry.relaunch_case(inventory_.timings().relaunch_history, runlist_.contains(app)));
    entry.launches = std::move(plan.launches);
    carry_out(app, entry, plan.decision);
}

void cf_monitor_t::relaunch(ox::Application app)
{
    cf_launch_record_t& entry = record(app);
    cf_relaunch_plan_t plan =
        cf_plan_relaunch(entry.relaunch_case(inventory_.timings().relaunch_history, runlist_.contains(app)));
    entry.launches = std::move(plan.launches);
    carry_out(app, entry, plan.decision);
}

void cf_monitor_t::carry_out(ox::Application app, cf_launch_record_t& entry, cf_relaunch_t decision)
{
    switch (decision) {
    case cf_relaunch_t::none:
        return;
    case cf_relaunch_t::now:
        log(cf_log_t::Debug, app, "Relaunching now");
        return ensure_running(app);
    case cf_relaunch_t::after_delay: {
        const auto delay = inventory_.timings().relaunch_delay;
        // The record holds the timer; its completion comes back through on_relaunch_timer().
        entry.arm_delay(delay, [this, app](const boost::system::error_code& error) { on_relaunch_timer(app, error); });
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
        return log(cf_log_t::Debug, app, "Relaunching after " + std::to_string(seconds.count()) + "s");
    }
    case cf_relaunch_t::broken:
        return log(cf_log_t::Warning, app, "Decided to be broken");
    }
}

void cf_monitor_t::on_relaunch_timer(ox::Application app, const boost::system::error_code& error)
{
    cf_launch_record_t& entry = record(app);
    // Advanced before the error check, so the record sees the delay end in every case.
    entry.advance(cf_launch_event_t::delay_over);
    if (error)
        return log(cf_log_t::Warning, app, "Delayed launch timer: " + error.message());
    // Starts only if still wanted or awaited: a component taken off the run list meanwhile with no
    // waiters stays down.
    if (runlist_.contains(app) || !entry.waiters.empty())
        ensure_running(app);
}

void cf_monitor_t::on_shutdown()
{
    // Cleared first, so ends that arrive during shutdown are not planned as run-list members.
    runlist_.clear();
    always_run_.clear();
    for (auto& [app, entry] : records_) {
        entry->advance(cf_launch_event_t::forget);
        // Queued requests are dropped unanswered; their connections close with the daemon.
        entry->waiters.clear();
    }
}
