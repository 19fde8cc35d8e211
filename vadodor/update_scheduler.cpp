/*
 * Decides when the next automatic update runs, and starts it through the hub when one steady timer
 * fires. schedule() takes the wall clock cut to whole seconds, checks enabled(), and passes
 * compute()'s time, or no time, to set_update_timer(), which re-arms only when the expiry changes.
 * Each arming gets its own number from arming_. halt() moves that number on and cancels, so a
 * completion queued before then is dropped. The shutdown signal sets shut_down_ and halts, and
 * after that nothing is armed again. failures_ persists across compute() calls.
 */
#include "vadodor/update_scheduler.h"

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/time_text.h"
#include "update_config.pb.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/installation.h"
#include "vadodor/inventory.h"
#include "vadodor/update_hub.h"

#include "cf_config_bundle.pb.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

void debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

// Failures that a retry would only repeat: the fault is not the network's.
bool never_retried(ox::ErrorCode code)
{
    return code == ox::EC_PROTOCOL_VIOLATION || code == ox::EC_BAD_VLS_FILE || code == ox::EC_PROXY_AUTH_ERROR
        || code == ox::EC_BAD_CONFIG || code == ox::EC_BAD_EXECUTABLE;
}

const ox::UpdateConfig& update_section(cf_inventory_t& inventory)
{
    return inventory.config_store().active()->bundle().update();
}

} // namespace

// The timer runs on the inventory's io_service. The scoped connection disconnects the shutdown
// handler when the scheduler is destroyed, so the captured this is never called after that.
cf_update_scheduler_t::cf_update_scheduler_t(cf_inventory_t& inventory, cf_update_hub_t& hub)
    : inventory_(inventory),
      hub_(hub),
      timer_(inventory.io_service()),
      shutdown_connection_(inventory.shutdown_signal().connect([this] {
          shut_down_ = true;
          halt();
      }))
{
}

bool cf_update_scheduler_t::enabled() const
{
    const cf_installation_t& installation = *inventory_.config_store().installation();
    // All four must hold: a nonzero interval, update data in the installation, APP_UPDATE
    // installed, and the hub using the global system.
    return update_section(inventory_).update_interval() != 0 && installation.any_update_data()
        && installation.is_installed(ox::APP_UPDATE) && hub_.info().use_global_system();
}

void cf_update_scheduler_t::schedule()
{
    // Whole seconds match the time_t values that compute() compares against, and keep "now + 1s"
    // on a second boundary.
    const time_point_t now = std::chrono::floor<seconds>(inventory_.timings().wall_clock());
    set_update_timer(enabled() ? compute(now) : std::nullopt);
}

std::optional<cf_update_scheduler_t::time_point_t> cf_update_scheduler_t::compute(time_point_t now)
{
    const ox::UpdateConfig& update = update_section(inventory_);
    const ox::UpdateInfo& info = hub_.info();
    const milliseconds interval(update.update_interval());
    const auto max_retries = static_cast<std::uint32_t>(update.max_retries());
    // No value stands for "never": earlier than every time.
    std::optional<time_point_t> last_success;
    if (info.has_last_success_time())
        last_success = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(info.last_success_time()));
    // A recorded attempt replaces the last success as the base, because an attempt is at least as
    // recent.
    std::optional<time_point_t> base = last_success;
    milliseconds delay = interval;
    if (info.has_last_attempt()) {
        const auto attempt = static_cast<std::time_t>(info.last_attempt().time());
        const ox::ErrorCode code = info.last_attempt().exit_code();
        base = std::chrono::system_clock::from_time_t(attempt);
        if (code == ox::EC_OK) {
            failures_.clear();
        } else {
            // Being a set, failures_ counts the same attempt once when schedule() runs again
            // before a new attempt.
            failures_.insert(attempt);
            const auto interval_seconds = std::chrono::duration_cast<seconds>(interval).count();
            // Keeps only failures within one interval of this attempt. For example, with an
            // interval of 3600 s and an attempt at 10000, a failure at 6400 goes and one at 6401
            // stays.
            std::erase_if(failures_, [&](std::time_t failure) { return failure <= attempt - interval_seconds; });
            const std::size_t failed = failures_.size();
            // For example, with max_retries 3, a fourth failure inside the window gives failed 4 >
            // 3, so delay stays the full interval.
            const bool due = (!last_success || now >= *last_success + interval) && max_retries != 0
                && milliseconds(update.retry_interval()) < interval && failed <= max_retries && !never_retried(code);
            if (due) {
                debug("Scheduler: Retry " + std::to_string(failed) + " from " + std::to_string(max_retries));
                delay = milliseconds(update.retry_interval());
            }
        }
    }
    // Overdue or never run: base 1000, delay 600, now 2000 gives 1600 <= 2000, so the result is
    // 2001.
    if (!base || *base + delay <= now)
        return now + seconds(1);
    return *base + delay;
}

void cf_update_scheduler_t::set_update_timer(std::optional<time_point_t> time)
{
    // A timer armed once the daemon shuts down would keep its loop running.
    if (shut_down_ || time == expiry_)
        return;
    // expiry_ is set before halt(), so next_update() reports the new time even when it is none.
    expiry_ = time;
    halt();
    if (!time)
        return debug("Scheduler: Next update canceled");
    // A past time waits zero. Once converted to a steady duration, a later wall clock jump no
    // longer moves the expiry.
    const auto wait = std::max(*time - inventory_.timings().wall_clock(), time_point_t::duration::zero());
    timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    timer_.async_wait([this, arming = ++arming_](const boost::system::error_code& error) {
        // An expiry already queued when the timer was cancelled or re-armed is stale.
        if (arming == arming_)
            on_timer(error);
    });
    debug("Scheduler: Next update at " + cf_time_text(static_cast<std::uint64_t>(std::chrono::system_clock::to_time_t(*time))));
}

void cf_update_scheduler_t::on_timer(const boost::system::error_code& error)
{
    // Cancelling through halt() completes the wait with operation_aborted, which is not an error
    // here.
    if (error == boost::asio::error::operation_aborted)
        return;
    // Any other timer error leaves the handler as an exception thrown into the io loop's run.
    if (error)
        throw boost::system::system_error(error, "Scheduler timer");
    debug("Scheduler: Update now");
    hub_.start_update(ox::APP_VADODOR, [](const boost::system::error_code& result, int) {
        if (result && cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, "Scheduler: Update failed: " + result.message());
    });
}

// Moving the number on before cancelling makes a completion that is already queued fail its arming
// check.
void cf_update_scheduler_t::halt()
{
    ++arming_;
    timer_.cancel();
}
