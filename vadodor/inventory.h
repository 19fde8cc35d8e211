#pragma once
// The daemon's object graph: the event loop, the signal handling for SIGHUP,
// SIGTERM and SIGINT, and every long-lived part, built in a fixed order and
// destroyed in reverse. Parts reach each other only through its accessors.

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "vadodor/timings.h"

namespace boost::asio {
class io_context;
}

class cf_admin_server_t;
class cf_appinfo_hub_t;
class cf_auth_pam_t;
class cf_cemetery_t;
class cf_config_store_t;
class cf_hq_store_t;
class cf_idle_detector_t;
class cf_idle_heap_give_back_t;
class cf_incidents_hub_t;
class cf_login_turns_t;
class cf_ini_store_t;
class cf_message_hub_t;
class cf_monitor_t;
class cf_pid_file_t;
class cf_public_server_t;
class cf_question_hub_t;
class cf_reply_sizes_t;
class cf_stat_accumulator_t;
class cf_stat_hub_t;
class cf_supervisor_t;
class cf_threats_hub_t;
class cf_token_store_t;
class cf_update_hub_t;

class cf_inventory_t {
public:
    // Builds every part and arms the signal waits; throws a system error
    // ("add") or what a part's constructor throws, after destroying the parts
    // already built.
    cf_inventory_t();
    // Shutdown: cancels the signal waits, emits the shutdown signal and runs the
    // event loop until the stopping components have been reaped; then destroys
    // the parts in reverse order. Errors of the shutdown run are logged.
    ~cf_inventory_t();

    cf_inventory_t(const cf_inventory_t&) = delete;
    cf_inventory_t& operator=(const cf_inventory_t&) = delete;

    boost::asio::io_context& io_service() { return *io_; }
    cf_timings_t& timings() { return timings_; }
    cf_idle_heap_give_back_t& heap_give_back() { return *heap_give_back_; }
    cf_ini_store_t& ini_store() { return *ini_store_; }
    cf_config_store_t& config_store() { return *config_store_; }
    cf_reply_sizes_t& reply_sizes() { return *reply_sizes_; }
    cf_hq_store_t& hq_store() { return *hq_store_; }
    cf_appinfo_hub_t& appinfo_hub() { return *appinfo_hub_; }
    cf_threats_hub_t& threats_hub() { return *threats_hub_; }
    cf_incidents_hub_t& incidents_hub() { return *incidents_hub_; }
    cf_stat_hub_t& stat_hub() { return *stat_hub_; }
    cf_message_hub_t& message_hub() { return *message_hub_; }
    cf_question_hub_t& question_hub() { return *question_hub_; }
    cf_update_hub_t& update_hub() { return *update_hub_; }
    cf_monitor_t& monitor() { return *monitor_; }
    cf_idle_detector_t& idle_detector() { return *idle_detector_; }
    cf_cemetery_t& cemetery() { return *cemetery_; }
    cf_public_server_t& public_server() { return *public_server_; }
    cf_admin_server_t& admin_server() { return *admin_server_; }
    cf_supervisor_t& supervisor() { return *supervisor_; }
    cf_token_store_t& token_store() { return *token_store_; }
    cf_auth_pam_t& auth_pam() { return *auth_pam_; }
    cf_login_turns_t& login_turns() { return *login_turns_; }

    // Creates the PID file, replacing an earlier one; throws the bare error
    // code the PID file raises.
    void set_pid_file(const std::string& path);

    // Called by the monitor around the fork that starts a component.
    void before_fork();
    void after_fork_parent();

    // Emitted when the destruction begins: tasks stop their processes, the
    // monitor clears its run list, the reaper waits for the rest.
    boost::signals2::signal<void()>& shutdown_signal() { return shutdown_signal_; }

private:
    struct signals_t;

    void wait_sighup();
    void wait_termination();
    void shutdown();

    boost::signals2::signal<void()> shutdown_signal_;
    std::unique_ptr<boost::asio::io_context> io_;
    std::unique_ptr<signals_t> signals_;
    std::unique_ptr<cf_idle_heap_give_back_t> heap_give_back_;
    cf_timings_t timings_;
    std::unique_ptr<cf_ini_store_t> ini_store_;
    std::unique_ptr<cf_config_store_t> config_store_;
    std::unique_ptr<cf_reply_sizes_t> reply_sizes_;
    std::unique_ptr<cf_hq_store_t> hq_store_;
    std::unique_ptr<cf_appinfo_hub_t> appinfo_hub_;
    std::unique_ptr<cf_threats_hub_t> threats_hub_;
    std::unique_ptr<cf_incidents_hub_t> incidents_hub_;
    std::unique_ptr<cf_stat_hub_t> stat_hub_;
    std::unique_ptr<cf_message_hub_t> message_hub_;
    std::unique_ptr<cf_question_hub_t> question_hub_;
    std::unique_ptr<cf_update_hub_t> update_hub_;
    std::unique_ptr<cf_monitor_t> monitor_;
    std::unique_ptr<cf_idle_detector_t> idle_detector_;
    std::unique_ptr<cf_stat_accumulator_t> stat_accumulator_;
    std::unique_ptr<cf_cemetery_t> cemetery_;
    // Shared: a pending accept holds its server.
    std::shared_ptr<cf_public_server_t> public_server_;
    std::shared_ptr<cf_admin_server_t> admin_server_;
    std::unique_ptr<cf_supervisor_t> supervisor_;
    std::unique_ptr<cf_token_store_t> token_store_;
    std::unique_ptr<cf_auth_pam_t> auth_pam_;
    // Shared: a login's ticket withdraws through a weak reference.
    std::shared_ptr<cf_login_turns_t> login_turns_;
    std::unique_ptr<cf_pid_file_t> pid_file_;
};
