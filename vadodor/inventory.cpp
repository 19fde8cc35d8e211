/*
 * Owns the daemon's event loop and parts, and handles its signals. Most parts are built in member
 * order in the initializer list. Those built in the constructor's body come after all of those,
 * and after the signal waits are armed. Each signal handler rearms its own wait. A termination
 * signal throws EC_OK out of the event loop, and the destructor then runs shutdown: it cancels the
 * waits, stops the heap give-back, emits the shutdown signal and runs the loop until no work is
 * left. Only after that are the parts destroyed.
 */
#include "vadodor/inventory.h"

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "common/error.h"
#include "common/log.h"
#include "vadodor/admin_server.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/auth_pam.h"
#include "vadodor/login_turns.h"
#include "vadodor/cemetery.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_store.h"
#include "vadodor/heap_give_back.h"
#include "vadodor/hq_store.h"
#include "vadodor/idle_detector.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/message_hub.h"
#include "vadodor/mobile_mode.h"
#include "vadodor/monitor.h"
#include "vadodor/pid_file.h"
#include "vadodor/public_server.h"
#include "vadodor/question_hub.h"
#include "vadodor/stat_accumulator.h"
#include "vadodor/stat_hub.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/reply_sizes.h"
#include "vadodor/threats_hub.h"
#include "vadodor/token_store.h"
#include "vadodor/update_hub.h"

// Holds SIGHUP and the termination signals in separate sets, so that a reload and an exit each
// have their own wait and handler.
struct cf_inventory_t::signals_t {
    boost::asio::signal_set sighup;
    boost::asio::signal_set termination;

    explicit signals_t(boost::asio::io_context& io) : sighup(io), termination(io)
    {
        add(sighup, SIGHUP);
        add(termination, SIGTERM);
        add(termination, SIGINT);
    }

    // Any failure to register a signal is thrown as a system error named "add".
    static void add(boost::asio::signal_set& set, int signal)
    {
        boost::system::error_code error;
        set.add(signal, error);
        if (error)
            throw boost::system::system_error(error, "add");
    }

    void cancel()
    {
        boost::system::error_code error;
        sighup.cancel(error);
        // The termination set is cancelled only when the SIGHUP set was, so the first error is the
        // one thrown.
        if (!error)
            termination.cancel(error);
        if (error)
            throw boost::system::system_error(error, "cancel");
    }
};

// The concurrency hint of 1 tells asio that one thread runs the loop.
cf_inventory_t::cf_inventory_t()
    : io_(std::make_unique<boost::asio::io_context>(1)),
      signals_(std::make_unique<signals_t>(*io_)),
      heap_give_back_(std::make_unique<cf_idle_heap_give_back_t>(*io_)),
      ini_store_(std::make_unique<cf_ini_store_t>()),
      config_store_(std::make_unique<cf_config_store_t>()),
      reply_sizes_(std::make_unique<cf_reply_sizes_t>()),
      hq_store_(std::make_unique<cf_hq_store_t>(*this)),
      appinfo_hub_(std::make_unique<cf_appinfo_hub_t>(*this)),
      threats_hub_(std::make_unique<cf_threats_hub_t>()),
      incidents_hub_(std::make_unique<cf_incidents_hub_t>()),
      stat_hub_(std::make_unique<cf_stat_hub_t>()),
      message_hub_(std::make_unique<cf_message_hub_t>()),
      question_hub_(std::make_unique<cf_question_hub_t>()),
      update_hub_(std::make_unique<cf_update_hub_t>(*this)),
      monitor_(std::make_unique<cf_monitor_t>(*this)),
      idle_detector_(std::make_unique<cf_idle_detector_t>(*this)),
      stat_accumulator_(std::make_unique<cf_stat_accumulator_t>(*this))
{
    // The lambda reads the store's state at each call, so mobile mode sees every later change of
    // HQ mode.
    update_hub_->mobile_mode().set_hq_state_source([this] { return hq_store_->state(); });
    wait_sighup();
    wait_termination();
    // These parts are made after every part in the initializer list, so their constructors can
    // reach all of those through the accessors.
    cemetery_ = std::make_unique<cf_cemetery_t>(*this);
    cemetery_->start();
    public_server_ = std::make_shared<cf_public_server_t>(*this);
    admin_server_ = std::make_shared<cf_admin_server_t>(*this);
    supervisor_ = std::make_unique<cf_supervisor_t>(*this);
    token_store_ = std::make_unique<cf_token_store_t>(*this);
    auth_pam_ = std::make_unique<cf_auth_pam_t>(*this);
    login_turns_ = std::make_shared<cf_login_turns_t>(*this);
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Inventory: created");
}

cf_inventory_t::~cf_inventory_t()
{
    try {
        // A destructor must not throw, so shutdown errors are only logged.
        shutdown();
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, std::string("Shutdown: ") + cf_what(error));
    } catch (...) {
        cf_log(cf_log_t::Error, "Shutdown: unexpected error");
    }
    // The servers' own last lines come before the inventory's.
    admin_server_.reset();
    public_server_.reset();
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Inventory: destroyed");
    signals_.reset();
}

void cf_inventory_t::shutdown()
{
    // Cancelling first means the pending waits end with operation_aborted, which both handlers
    // ignore, so no signal is handled during the drain.
    signals_->cancel();
    heap_give_back_->stop();
    shutdown_signal_();
    // The handlers that the shutdown started (child exits, escort timers, last
    // messages) complete before any part is destroyed.
    io_->restart();
    // Returns once the work that the shutdown started has run out.
    io_->run();
}

void cf_inventory_t::wait_sighup()
{
    signals_->sighup.async_wait([this](const boost::system::error_code& error, int) {
        if (error == boost::asio::error::operation_aborted)
            return;
        // Any other error is thrown out of the event loop.
        if (error)
            throw boost::system::system_error(error, "SIGHUP");
        if (cf_log_t::level_ <= cf_log_t::Notice)
            cf_log(cf_log_t::Notice, "SIGHUP received, config will be reloaded");
        monitor_->add_reload_all();
        supervisor_->reload();
        // A signal_set wait completes once, so without rearming only the first SIGHUP would be
        // handled.
        wait_sighup();
    });
}

void cf_inventory_t::wait_termination()
{
    signals_->termination.async_wait([](const boost::system::error_code& error, int) {
        if (error == boost::asio::error::operation_aborted)
            return;
        if (error)
            throw boost::system::system_error(error, "SIGTERM");
        if (cf_log_t::level_ <= cf_log_t::Notice)
            cf_log(cf_log_t::Notice, "Termination signal received, exiting...");
        // Leaves the event loop; main takes 0 as the status and the unwinding
        // destroys the inventory, which waits for the components.
        throw ox::EC_OK;
    });
}

void cf_inventory_t::set_pid_file(const std::string& path)
{
    // The old PID file is destroyed before the new one is made, so the two never exist together.
    pid_file_.reset();
    pid_file_ = std::make_unique<cf_pid_file_t>(*this, path);
}

void cf_inventory_t::before_fork()
{
    // asio needs to be told before and after a fork, so that its event loop keeps working in the
    // parent.
    io_->notify_fork(boost::asio::execution_context::fork_prepare);
}

void cf_inventory_t::after_fork_parent()
{
    io_->notify_fork(boost::asio::execution_context::fork_parent);
}
