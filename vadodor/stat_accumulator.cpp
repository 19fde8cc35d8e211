/*
 * Subscribes to the statistics hub and folds each scan report into a per-origin record of load
 * averages. A steady timer fires every stat_tick; each firing ages and ticks the records, then
 * publishes them back on the hub under the root extension. The daemon's own record sets only that
 * extension, so its notification matches no branch and adds nothing. The shutdown signal sets
 * shut_down_ and cancels the timer, which stops the re-arming.
 */
#include "vadodor/stat_accumulator.h"

#include <unistd.h>

#include "common/enum_lex.h"
#include "common/log.h"
#include "fcheck_appstat.pb.h"
#include "ncheck_appstat.pb.h"
#include "nss_appstat.pb.h"
#include "root_appstat.pb.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"

namespace {

// Fifteen minutes of ticks without a sample ends a record.
constexpr unsigned idle_ticks_limit = 900;

void fill(ox::LoadAverage& average, const cf_load_average_t& load)
{
    average.set_av_1min(load.one_minute());
    average.set_av_5min(load.five_minutes());
    average.set_av_15min(load.fifteen_minutes());
}

} // namespace

cf_stat_accumulator_t::cf_stat_accumulator_t(cf_inventory_t& inventory)
    : inventory_(inventory),
      timer_(inventory.io_service()),
      stat_connection_(inventory.stat_hub().stat.connect(
          [this](long, const ox::AppStat& stat) { on_stat_notification(stat); })),
      shutdown_connection_(inventory.shutdown_signal().connect([this] {
          // Set before the cancel, so a completion that is already queued without an error still
          // returns without re-arming.
          shut_down_ = true;
          boost::system::error_code error;
          timer_.cancel(error);
          if (error)
              throw boost::system::system_error(error, "cancel");
      }))
{
    // The first publication comes one stat_tick after construction.
    arm();
}

template <typename Errors>
void cf_stat_accumulator_t::add(ox::Application origin, std::uint64_t files, std::uint64_t bytes,
                                std::uint64_t cache_hits, const Errors& errors)
{
    // operator[] makes a fresh record for an origin never seen, or one dropped after going idle.
    record_t& record = records_[origin];
    record.files.add(files);
    record.bytes.add(bytes);
    record.cache_hits.add(cache_hits);
    // Errors are counted per code for the tick's log and summed for the errors average; entries of
    // code A with count 2 and code B with count 3 add 5 to errors.
    std::uint64_t all_errors = 0;
    for (const auto& error : errors) {
        record.error_counts[error.code()] += error.count();
        all_errors += error.count();
    }
    record.errors.add(all_errors);
    // Any report resets the idle count, even one whose counts are all zero.
    record.idle_ticks = 0;
}

void cf_stat_accumulator_t::on_stat_notification(const ox::AppStat& stat)
{
    // The branches exclude each other: a record carrying several of these extensions is counted
    // only by the first that matches.
    if (stat.HasExtension(ox::fcheck_stat)) {
        for (const ox::FCheckScanStat& scan : stat.GetExtension(ox::fcheck_stat).scan())
            add(scan.origin(), scan.scanned_files(), scan.scanned_bytes(), scan.cache_hit_files(), scan.error());
    } else if (stat.HasExtension(ox::ncheck_appstat)) {
        const ox::NCheckAppStat& ncheck = stat.GetExtension(ox::ncheck_appstat);
        for (const ox::NCheckClientStat& client : ncheck.client())
            add(client.origin(), client.scan().scanned_files(), client.scan().scanned_bytes(), 0, client.scan().error());
        // What remote sites sent in counts as the network checker's own scanning.
        for (const ox::NCheckPeerStat& peer : ncheck.peer_in())
            add(ox::APP_NET_CHECK, peer.scan().scanned_files(), peer.scan().scanned_bytes(), 0, peer.scan().error());
    } else if (stat.HasExtension(ox::nss_stat)) {
        const ox::NSSAppStat& nss = stat.GetExtension(ox::nss_stat);
        add(ox::APP_LINUX_NSS, nss.scanned_files(), nss.scanned_bytes(), 0, nss.error());
    }
}

void cf_stat_accumulator_t::arm()
{
    // The expiry is relative to now, so the time spent in tick and publish delays each following
    // tick.
    timer_.expires_after(inventory_.timings().stat_tick);
    timer_.async_wait([this](const boost::system::error_code& error) { timer_callback(error); });
}

void cf_stat_accumulator_t::timer_callback(const boost::system::error_code& error)
{
    // A tick that expired just before the shutdown cancelled the timer comes
    // without an error: armed again, it would keep the shutdown running.
    if (error == boost::asio::error::operation_aborted || shut_down_)
        return;
    // Any other timer error leaves the handler as an exception and stops the cycle, because arm is
    // not reached.
    if (error)
        throw boost::system::system_error(error, "Stat timer");
    // Ticking before publishing means a record dropped at this tick is not published, and the
    // published averages include this tick.
    tick();
    publish();
    arm();
}

void cf_stat_accumulator_t::tick()
{
    for (auto entry = records_.begin(); entry != records_.end();) {
        auto& [origin, record] = *entry;
        // After 900 consecutive ticks with no add, the record is erased before its averages tick;
        // the next report for that origin starts again from a fresh record.
        if (++record.idle_ticks >= idle_ticks_limit) {
            entry = records_.erase(entry);
            continue;
        }
        for (cf_load_average_t* load : {&record.files, &record.bytes, &record.cache_hits, &record.errors})
            load->tick();
        // The level check avoids building the log strings when Debug is off.
        if (cf_log_t::level_ <= cf_log_t::Debug)
            for (const auto& [code, count] : record.error_counts)
                cf_log(cf_log_t::Debug, "Stat: " + cf_enum_lex(origin) + " " + std::to_string(count) + " " +
                                            cf_enum_lex(code));
        // Cleared even when nothing was logged, so each tick's counts cover only reports since the
        // previous tick.
        record.error_counts.clear();
        ++entry;
    }
}

void cf_stat_accumulator_t::publish()
{
    ox::AppStat stat;
    stat.set_app(ox::APP_VADODOR);
    stat.set_pid(::getpid());
    ox::RootAppStat& root = *stat.MutableExtension(ox::root_stat);
    // One entry per live origin; with no records, a record without load averages is still
    // published.
    for (const auto& [origin, record] : records_) {
        ox::ScanLoadAverage& load = *root.add_scan_load_average();
        load.set_origin(origin);
        fill(*load.mutable_files_scanned(), record.files);
        fill(*load.mutable_bytes_scanned(), record.bytes);
        fill(*load.mutable_cache_hit_files(), record.cache_hits);
        fill(*load.mutable_errors(), record.errors);
    }
    // Publishing emits synchronously to every subscriber, this object's own on_stat_notification
    // included.
    inventory_.stat_hub().publish(stat);
}
