#pragma once
// The child reaper: waits for SIGCHLD on the event loop and hands each ended
// child's decoded exit status to the callback registered for its pid. Only
// registered pids are reaped (waitpid per pid), so children that other code
// starts and waits for itself (PAM modules on the worker thread) are left alone.

#include <functional>
#include <map>

#include <boost/asio/signal_set.hpp>
#include <boost/signals2/connection.hpp>

#include "error.pb.h"

class cf_inventory_t;

class cf_cemetery_t {
public:
    // Called once per registration with the decoded status and whether the
    // daemon is shutting down.
    using callback_t = std::function<void(ox::ErrorCode, bool)>;

    // Adds SIGCHLD to the signal set; throws system_error "add".
    explicit cf_cemetery_t(cf_inventory_t& inventory);

    // Connects to the shutdown signal and starts waiting for SIGCHLD.
    void start();
    // Registers the callback for the pid, replacing an earlier one; a child that
    // has already ended is delivered at once, inside this call.
    void wait_for(int pid, callback_t callback);

    // The exit status as an error code: the status itself when it is a code,
    // 107 for SIGINT, SIGKILL and SIGTERM, 108 for other signals, else 125.
    static ox::ErrorCode decode(int status);

private:
    void async_wait();
    void on_sigchld(const boost::system::error_code& error);
    void on_shutdown();
    // Once the daemon shuts down and no child is left to reap, stops waiting for SIGCHLD.
    void stop_when_done();
    // Reaps the pid if it has ended and calls its callback; true when it did.
    bool try_reap(int pid);

    cf_inventory_t& inventory_;
    std::map<int, callback_t> waiting_;
    boost::asio::signal_set sigchld_set_;
    boost::signals2::scoped_connection shutdown_connection_;
    bool shutting_down_ = false;
};
