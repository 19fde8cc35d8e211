#pragma once
// Starts, tracks, relaunches, reloads and stops the component processes. The
// monitor holds each component's task weakly; a task lives by its own pending
// operations. Each component has a launch record (launch_record.h) whose
// phase says where its next start stands; whether and when a component that
// ended runs again is the relaunch policy's decision (relaunch_policy.h).

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "application.pb.h"
#include "error.pb.h"
#include "vadodor/relaunch_policy.h"
#include "vadodor/socket_callback.h"

class cf_hqagent_task_t;
class cf_inventory_t;
class cf_launch_record_t;
class cf_task_t;

class cf_monitor_t {
public:
    using reload_signal_t = boost::signals2::signal<void(const std::set<ox::Application>&)>;
    // The executable of an installed component; empty when it is not installed.
    using exe_lookup_t = std::function<std::string(ox::Application)>;
    // Called with a running component's task, or with the reason it cannot
    // run ("<Component>: <reason>") and a null task.
    template <typename Task>
    using running_callback_t = std::function<void(const std::exception_ptr&, const std::shared_ptr<Task>&)>;

    explicit cf_monitor_t(cf_inventory_t& inventory);
    ~cf_monitor_t();

    // Where the installation records are read; until one is set nothing is installed.
    void set_exe_lookup(exe_lookup_t lookup) { exe_lookup_ = std::move(lookup); }
    // Runs in the daemon right after each successful fork, with the child's
    // pid, before the task is attached. Tests hold the parent there.
    void set_after_fork(std::function<void(int)> hook) { after_fork_ = std::move(hook); }

    // Adds the components that reload on the daemon's SIGHUP to the reload set.
    void add_reload_all();
    // Adds the components whose active configuration changed to the reload set.
    void add_reload(const std::vector<ox::Application>& apps);
    // Emits the reload set, when it is not empty, and clears it.
    void emit_reload();
    // Makes `runlist` the components that must run: stops those that left it
    // (the on-demand services excepted), emits the reload set, then starts
    // every member that is not alive, in ascending order.
    void apply_runlist(std::set<ox::Application> runlist);
    // Stops the component's process (SIGTERM, SIGKILL after the escort) and
    // forgets its launch history.
    void terminate(ox::Application app);
    // Adds the components that use a scan engine or gateway which is
    // installed but not running, so that they take up its absence.
    void add_reload_dependants();
    // After an installation or a rollback: reloads the components that use
    // the updated files, and starts the run list again when the scan engine
    // is installed but not running.
    void reload_after_update();
    // Launches the Update component and returns its pid. Throws system error
    // EC_ALREADY_IN_PROGRESS while an Update process has not been reaped, and
    // what the launch throws. The task of a reaped process may still drain
    // its log: that holds no new start.
    int start_update_task();
    // Stops the running Update component; throws system error EC_NOT_READY
    // when no Update process is left to stop.
    void stop_update();
    // Stops the running Update component, if any.
    void terminate_update();

    // The central-server agent's task; throws system error EC_NO_HQAGENT
    // when the agent is not running.
    std::shared_ptr<cf_hqagent_task_t> hqagent_task() const;
    // Keeps the agent in every run list and launches it; the callback gets
    // null once it runs, or the failure ("HQAgent: <reason>").
    void start_hqagent(std::function<void(const std::exception_ptr&)> callback);
    // Keeps the agent in every run list from the next one on.
    void keep_hqagent();
    // Takes the agent out of the run lists and stops it.
    void stop_hqagent();

    // Starts the component unless its task is alive; a failure is logged and
    // reported as a termination with pid 0, never thrown.
    void ensure_running(ox::Application app);
    // A task's process ended outside shutdown with the code as the task
    // classified it: decides whether and when the component runs again.
    void on_task_terminated(ox::Application app, ox::ErrorCode code);

    // The one way to reach a running component: calls `then` with its task at
    // once when it is alive, else queues it and lets the relaunch policy start
    // the component (never given up while requests wait). `Task` is the class
    // the component's factory makes. Never throws: a failed start arrives
    // through `then`. The call may come inside this one.
    template <typename Task>
    void when_running(ox::Application app, running_callback_t<Task> then);

    // The service operations: the socket of a service (the gateway's
    // certificate) once the service can serve it; the service is launched
    // first when it does not run. None throws: every outcome, a failed launch
    // included, arrives through the callback, whose failure then reads
    // "<Service>: <reason>". The file checker makes one socket per user id,
    // the mesh daemon one per channel, and hand the id or channel back.
    void get_se_socket(socket_callback_t callback);
    void get_fcheck_socket(unsigned uid, uid_socket_callback_t callback);
    void get_ncheck_socket(socket_callback_t callback);
    void get_gated_socket(socket_callback_t callback);
    void get_gated_certificate(socket_callback_t callback);
    void get_maild_socket(socket_callback_t callback);
    void get_lookupd_socket(socket_callback_t callback);
    void get_antispam_socket(socket_callback_t callback);
    void get_cloudd_socket(socket_callback_t callback);
    void get_vpnd_socket(socket_callback_t callback);
    void get_meshd_socket(ox::MeshDChannel channel, channel_socket_callback_t callback);

    // The component's task while it is alive, else null.
    std::shared_ptr<cf_task_t> alive_task(ox::Application app) const;
    const std::set<ox::Application>& runlist() const { return runlist_; }
    reload_signal_t& reload_signal() { return reload_signal_; }

private:
    using waiter_t = std::function<void(const boost::system::error_code&)>;

    // An Update process exists that has not been reaped.
    bool update_runs() const;

    // The untyped road of when_running: the waiter is called with success once
    // the component's task is alive, or with the reason it cannot start.
    void when_running(ox::Application app, waiter_t waiter);
    // Calls and removes every queued waiter of the component, oldest first.
    void answer_waiters(ox::Application app, const boost::system::error_code& error);
    // Hands the request to `member` of the service's task once the task is
    // alive, with the callback and the extra arguments (the user id, the
    // channel); a failed start calls the callback with the failure, an empty
    // string and the extra arguments.
    template <typename Task, typename Callback, typename... Extra>
    void call_task(ox::Application app, void (Task::*member)(const Callback&, Extra...),
                   std::type_identity_t<Callback> callback, std::type_identity_t<Extra>... extra);
    // "<Component>: <reason>", the failure a waiter hands its caller.
    static std::exception_ptr unavailable(ox::Application app, const boost::system::error_code& error);

    // Makes, launches and stores a new task, or asks for a restart while the
    // previous process is still stopping. Throws what the launch throws.
    void get_or_launch(ox::Application app);
    // Launches the new task of the component and stores it in its slot.
    void launch_new(ox::Application app, const std::shared_ptr<cf_task_t>& task);
    // Installed, by the committed installation records.
    bool is_installed(ox::Application app) const;
    // Forks and execs the component under the launch contract and attaches the
    // task. Throws EC_NOT_INSTALLED, or a system error of a failed call.
    void launch(const std::shared_ptr<cf_task_t>& task);
    // A child that ended before its task took it over, once its launch has
    // returned: fails the requests that waited for it with that end, then
    // acts on the end as on any other.
    void handle_end_before_start(ox::Application app, ox::ErrorCode code);
    // The relaunch policy's decision after an end.
    void relaunch_after_end(ox::Application app, ox::ErrorCode code);
    // Runs the relaunch policy for a component that should run and does not.
    void relaunch(ox::Application app);
    void carry_out(ox::Application app, cf_launch_record_t& entry, cf_relaunch_t decision);
    // Logs a failed start and reports it as an end with pid 0.
    void report_launch_failure(ox::Application app, const std::exception& error);
    void on_relaunch_timer(ox::Application app, const boost::system::error_code& error);
    void on_shutdown();
    cf_launch_record_t& record(ox::Application app);
    cf_launch_record_t* find_record(ox::Application app) const;
    void log(int level, ox::Application app, const std::string& text) const;

    cf_inventory_t& inventory_;
    exe_lookup_t exe_lookup_;
    std::function<void(int)> after_fork_;
    std::set<ox::Application> runlist_;
    // Added to every run list: the agent while the host works with a central server.
    std::set<ox::Application> always_run_;
    std::map<ox::Application, std::unique_ptr<cf_launch_record_t>> records_;
    std::map<ox::Application, std::weak_ptr<cf_task_t>> slots_;
    std::set<ox::Application> reload_set_;
    reload_signal_t reload_signal_;
    boost::signals2::scoped_connection shutdown_connection_;
};

template <typename Task>
void cf_monitor_t::when_running(ox::Application app, running_callback_t<Task> then)
{
    when_running(app, [this, app, then = std::move(then)](const boost::system::error_code& error) {
        if (error)
            return then(unavailable(app, error), nullptr);
        // The factory makes every task of the application of this class.
        then(nullptr, std::static_pointer_cast<Task>(alive_task(app)));
    });
}
