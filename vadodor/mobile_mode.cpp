/*
 * Decides, in Auto under a central server, whether the update hub uses the global servers, and
 * checks again each period. start() subscribes to application info, whose agent log sets the
 * online and offline edge times, and arms the timer. Each tick decides, reconfigures the hub on a
 * change and arms again. arm_timer() halts instead outside central-server Auto or after shutdown.
 * Each arming or halt bumps arming_, so only the latest wait acts.
 */
#include "vadodor/mobile_mode.h"

#include <boost/system/system_error.hpp>

#include "cf_config_bundle.pb.h"
#include "common/log.h"
#include "hqagent_appinfo.pb.h"
#include "hqagent_config.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"
#include "vadodor/update_hub.h"

namespace {

ox::MobileMode configured_mode(cf_inventory_t& inventory)
{
    return inventory.config_store().active()->bundle().hqagent().mobile_mode();
}

} // namespace

cf_mobile_mode_t::cf_mobile_mode_t(cf_inventory_t& inventory, cf_update_hub_t& hub)
    : inventory_(inventory),
      hub_(hub),
      hq_state_([] { return cf_hq_state_t::standalone; }),
      timer_(inventory.io_service()),
      shutdown_connection_(inventory.shutdown_signal().connect([this] {
          // Marked before halting, so any later arm_timer call halts again instead of arming.
          shut_down_ = true;
          halt();
      }))
{
}

void cf_mobile_mode_t::debug(const std::string& text) const
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Mobile mode: " + text);
}

void cf_mobile_mode_t::start()
{
    appinfo_connection_ = inventory_.appinfo_hub().appinfo.connect([this](const ox::AppInfo& info) { on_appinfo(info); });
    arm_timer();
}

void cf_mobile_mode_t::on_appinfo(const ox::AppInfo& info)
{
    if (info.app() != ox::APP_HQAGENT || !info.HasExtension(ox::hqagent_info))
        return;
    const ox::HQAgentAppInfo& agent = info.GetExtension(ox::hqagent_info);
    if (agent.mode_case() != ox::HQAgentAppInfo::kAcceptedByServer || agent.log().empty())
        return;
    if (agent.log().rbegin()->state_case() == ox::HQLog::kConnectedOk) {
        // Only the edge is recorded: repeated reports of the same state keep the first time, so it
        // measures how long the state has lasted, and the opposite time is cleared.
        if (online_since_)
            return;
        debug("HQ on-line event detected");
        online_since_ = clock_t::now();
        offline_since_.reset();
    } else {
        if (offline_since_)
            return;
        debug("HQ off-line event detected");
        online_since_.reset();
        offline_since_ = clock_t::now();
    }
}

bool cf_mobile_mode_t::use_global_system() const
{
    if (hq_state_() == cf_hq_state_t::standalone)
        return true;
    switch (configured_mode(inventory_)) {
    case ox::ON: return true;
    case ox::OFF: return false;
    case ox::AUTO: return automatic_decision();
    }
    // Reached only for a mode value outside the three cases, which then allows.
    return true;
}

bool cf_mobile_mode_t::automatic_decision() const
{
    const auto settle = inventory_.timings().mobile_mode_settle;
    const auto now = clock_t::now();
    const bool current = hub_.info().use_global_system();
    const bool long_offline = offline_since_ && now - *offline_since_ > settle;
    const bool recently_online = online_since_ && now - *online_since_ < settle;
    // Worked case, settle 10 min: being offline for 15 min turns a hub that is off on only once
    // the last success is at least 86400 s old, and a hub already on stays on. In every other case
    // it stays on only while it was on and the server came back under 10 min ago, so it turns off
    // 10 min after a reconnection.
    if (long_offline) {
        if (current)
            return true;
        // Uses the wall clock from timings, since the last success time is compared as calendar
        // seconds.
        const auto day_ago = std::chrono::system_clock::to_time_t(inventory_.timings().wall_clock()) - 86400;
        return day_ago >= static_cast<std::time_t>(hub_.info().last_success_time());
    }
    return current && recently_online;
}

void cf_mobile_mode_t::arm_timer()
{
    // A timer armed once the daemon shuts down would keep its loop running.
    if (shut_down_ || hq_state_() != cf_hq_state_t::hq_mode || configured_mode(inventory_) != ox::AUTO)
        return halt();
    ++arming_;
    timer_.expires_after(inventory_.timings().mobile_mode_period);
    // The captured arming drops a completion already queued before a later arming or halt, even
    // one without an error.
    timer_.async_wait([this, arming = arming_](const boost::system::error_code& error) {
        if (arming == arming_)
            on_timer(error);
    });
}

void cf_mobile_mode_t::on_timer(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "Mobile mode timer");
    const bool decision = use_global_system();
    // Compares with the hub's current setting rather than a kept copy.
    if (decision != hub_.info().use_global_system()) {
        debug(decision ? "Activated" : "Deactivated");
        hub_.reconfigure();
    }
    arm_timer();
}

void cf_mobile_mode_t::halt()
{
    // Bumped as well as cancelled, so a completion already queued with success is ignored too.
    ++arming_;
    timer_.cancel();
}
