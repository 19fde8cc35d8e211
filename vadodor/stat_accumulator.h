#pragma once
// The daemon's own statistics: the scan counts that the file checker, the
// network checker and the NSS scanner report per origin (the application the
// scans were done for), folded once a second into one-, five- and
// fifteen-minute load averages of files, bytes, cache hits and errors, and
// published as the daemon's record on the statistics hub. An origin that has
// reported nothing for fifteen minutes is dropped.

#include <cstdint>
#include <map>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>
#include <google/protobuf/repeated_field.h>

#include "application.pb.h"
#include "common/load_average.h"
#include "scan_report.pb.h"

class cf_inventory_t;

namespace ox {
class AppStat;
}

class cf_stat_accumulator_t {
public:
    // Listens to the statistics hub and arms the first tick.
    explicit cf_stat_accumulator_t(cf_inventory_t& inventory);

    // Adds the scan counts of one statistics record; records without scan
    // counts (the daemon's own among them) are ignored.
    void on_stat_notification(const ox::AppStat& stat);

private:
    struct record_t {
        cf_load_average_t files;
        cf_load_average_t bytes;
        cf_load_average_t cache_hits;
        cf_load_average_t errors;
        // The errors of the current tick by code, logged at the tick.
        std::map<ox::ScanError, std::uint64_t> error_counts;
        unsigned idle_ticks = 0;
    };

    // Adds one scan entry (its counts and its error list) to the origin's record.
    template <typename Errors>
    void add(ox::Application origin, std::uint64_t files, std::uint64_t bytes, std::uint64_t cache_hits,
             const Errors& errors);
    void arm();
    void timer_callback(const boost::system::error_code& error);
    void tick();
    void publish();

    cf_inventory_t& inventory_;
    std::map<ox::Application, record_t> records_;
    boost::asio::steady_timer timer_;
    bool shut_down_ = false;
    boost::signals2::scoped_connection stat_connection_;
    boost::signals2::scoped_connection shutdown_connection_;
};
