#include "standin_activity.h"

#include "fcheck_appstat.pb.h"
#include "ncheck_appstat.pb.h"
#include "se_appstat.pb.h"
#include "standin_record.h"

standin_activity_t& standin_activity_t::instance()
{
    static standin_activity_t activity;
    return activity;
}

void standin_activity_t::connected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++open_;
    ++in_;
}

void standin_activity_t::disconnected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    ++out_;
}

void standin_activity_t::scanned(ox::Application origin, std::uint32_t pid, std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first scan by an (origin, pid) pair in a period creates its zeroed entry here.
    scans_t& scans = scans_[{origin, pid}];
    ++scans.files;
    scans.bytes += bytes;
}

namespace {

template <typename Triple>
void set_triple(Triple& triple, std::uint64_t base, std::uint64_t in, std::uint64_t out)
{
    triple.set_base(base);
    triple.set_in(in);
    triple.set_out(out);
}

} // namespace

void standin_activity_t::report(ox::Application app, google::protobuf::Message& notification)
{
    // A notification without a "stat" field returns before the reset, so its period carries on
    // into the next report.
    const auto* field = notification.GetDescriptor()->FindFieldByName("stat");
    if (!field)
        return;
    google::protobuf::Message& stat = *notification.GetReflection()->MutableMessage(&notification, field);
    std::lock_guard<std::mutex> lock(mutex_);
    if (app == ox::APP_FILE_CHECK) {
        auto& record = static_cast<ox::FCheckAppStat&>(stat);
        set_triple(*record.mutable_clients(), base_, in_, out_);
        for (const auto& [who, scans] : scans_) {
            ox::FCheckScanStat& entry = *record.add_scan();
            entry.set_origin(who.first);
            entry.set_pid(who.second);
            entry.set_scanned_files(scans.files);
            entry.set_scanned_bytes(scans.bytes);
            // Cache hits are reported as zero in every entry.
            entry.set_cache_hit_files(0);
        }
    } else if (app == ox::APP_SCAN_ENGINE) {
        set_triple(*static_cast<ox::SEAppStat&>(stat).mutable_nclients(), base_, in_, out_);
    } else if (app == ox::APP_NET_CHECK) {
        // A client that grows, so that a statistics display has a rate to show.
        ++ncheck_rounds_;
        ox::NCheckClientStat& client = *static_cast<ox::NCheckAppStat&>(stat).add_client();
        client.set_origin(ox::APP_SCAN_ENGINE);
        client.set_origin_pid(4242);
        ox::NCheckScanStat& scan = *client.mutable_scan();
        scan.set_scanned_files(ncheck_rounds_);
        scan.set_scanned_bytes(1000ull * ncheck_rounds_);
        scan.set_bytes_received(1000ull * ncheck_rounds_);
        scan.set_bytes_sent(0);
    }
    standin_fill_required(stat);
    // For example, with base 2, three connects and one disconnect, open_ is 4, which becomes the
    // next period's base.
    base_ = open_;
    in_ = 0;
    out_ = 0;
    scans_.clear();
}
