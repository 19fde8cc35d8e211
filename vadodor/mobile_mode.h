#pragma once
// Decides whether a host managed by a central server may update itself from
// the global update servers: always (On), never (Off), or, in Auto, once the
// central server has been unreachable for a while and the last successful
// update is a day old, until the server has been reachable again for as long.
// A standalone host always may. It learns the server's reachability from the
// central-server agent's application info and looks again every period.

#include <chrono>
#include <functional>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "vadodor/hq_state.h"

class cf_inventory_t;
class cf_update_hub_t;

class cf_mobile_mode_t {
public:
    using hq_state_source_t = std::function<cf_hq_state_t()>;

    cf_mobile_mode_t(cf_inventory_t& inventory, cf_update_hub_t& hub);

    // Where the state of the central-server connection is read; standalone
    // until one is set.
    void set_hq_state_source(hq_state_source_t source) { hq_state_ = std::move(source); }

    // Follows the agent's application info, and arms the timer.
    void start();
    // The decision: true when the host may use the global update servers.
    bool use_global_system() const;
    // Runs the timer while the host is in central-server mode with Auto, else stops it.
    void arm_timer();
    void halt();

private:
    using clock_t = std::chrono::steady_clock;

    bool automatic_decision() const;
    void on_appinfo(const ox::AppInfo& info);
    void on_timer(const boost::system::error_code& error);
    void debug(const std::string& text) const;

    cf_inventory_t& inventory_;
    cf_update_hub_t& hub_;
    hq_state_source_t hq_state_;
    std::optional<clock_t::time_point> online_since_;
    std::optional<clock_t::time_point> offline_since_;
    boost::asio::steady_timer timer_;
    std::uint64_t arming_ = 0;
    bool shut_down_ = false;
    boost::signals2::scoped_connection appinfo_connection_;
    boost::signals2::scoped_connection shutdown_connection_;
};
