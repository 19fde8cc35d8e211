// The idle detector, which stops on-demand services that nobody uses, and the
// statistics accumulator, which turns the scan counts of the components into
// the daemon's load averages.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "fcheck_appstat.pb.h"
#include "ncheck_appstat.pb.h"
#include "nss_appstat.pb.h"
#include "root_appstat.pb.h"
#include "se_appstat.pb.h"
#include "supervisor_test_util.h"
#include "vadodor/idle_detector.h"
#include "vadodor/monitor.h"
#include "vadodor/stat_hub.h"
#include "vadodor/supervisor.h"
#include "vadodor/config/journal.h"
#include "vadodor/task.h"

namespace {

class idle_detector_test : public supervisor_fixture_t {
protected:
    ~idle_detector_test() override { ::unsetenv("ORVEX_STANDIN"); }

    cf_idle_detector_t& detector() { return inventory_->idle_detector(); }

    // One statistics report of the scan engine; `clients` sets its counter of
    // clients that came during the period.
    void report_engine(std::uint64_t clients = 0)
    {
        ox::AppStat stat;
        stat.set_app(ox::APP_SCAN_ENGINE);
        stat.set_pid(1);
        ox::SEClientStat& counters = *stat.MutableExtension(ox::se_stat)->mutable_nclients();
        counters.set_base(0);
        counters.set_in(clients);
        counters.set_out(0);
        inventory_->stat_hub().publish(stat);
    }

    std::size_t idle_lines() { return log_->count("ScanEngine idle state detected"); }

    // Starts the daemon with the scan engine's idle time.
    void start_with_idle_time(const std::string& time)
    {
        start_daemon();
        auto journal = inventory_->supervisor().change_ini_section(
            "ScanEngine", "ExePath = " + standin(ox::APP_SCAN_ENGINE) + "\nIdleTimeLimit = " + time + "\n");
        ASSERT_FALSE(journal->has_errors());
    }

    // `count` reports of the scan engine without clients.
    void report_idle(int count)
    {
        for (int i = 0; i < count; ++i)
            report_engine();
    }
};

// The count of idle reports reaches the limit in whole seconds; a report with
// clients, a launch or a request start it again.
TEST_F(idle_detector_test, counts_idle_reports_up_to_the_limit)
{
    start_with_idle_time("10s");
    EXPECT_EQ(detector().idle_limit(ox::APP_SCAN_ENGINE), 10);
    report_idle(9);
    report_engine(1);
    report_idle(9);
    detector().application_required(ox::APP_SCAN_ENGINE);
    report_idle(9);
    detector().application_started(ox::APP_SCAN_ENGINE);
    report_idle(9);
    EXPECT_EQ(idle_lines(), 0u);
    report_engine();
    EXPECT_EQ(idle_lines(), 1u);
    EXPECT_TRUE(log_->contains("Notice: ScanEngine idle state detected"));
    EXPECT_TRUE(log_->contains("IdleDetector: Application required ScanEngine"));
    // The count starts again after a stop.
    report_idle(9);
    EXPECT_EQ(idle_lines(), 1u);
}

// Services that are never stopped for being idle, and the daemon itself.
TEST_F(idle_detector_test, other_applications_have_no_limit)
{
    start_daemon();
    for (ox::Application app : {ox::APP_MAILD, ox::APP_VPND, ox::APP_MESHD, ox::APP_VADODOR})
        EXPECT_EQ(detector().idle_limit(app), 0) << app;
    EXPECT_EQ(detector().idle_limit(ox::APP_SCAN_ENGINE), 3600);
}

// A scan engine with no clients is stopped after its idle time and the next
// request starts a new one; the request is answered, not failed.
TEST_F(idle_detector_test, idle_engine_is_stopped_and_started_again_on_request)
{
    start_with_idle_time("10s");
    ::setenv("ORVEX_STANDIN", "config;info;stat:10", 1);
    std::optional<std::string> first;
    inventory_->monitor().get_se_socket([&](const std::exception_ptr& error, const std::string& path) {
        EXPECT_FALSE(error);
        first = path;
    });
    ASSERT_TRUE(run_until([&] { return first.has_value(); }));
    int pid = inventory_->monitor().alive_task(ox::APP_SCAN_ENGINE)->pid();
    ASSERT_TRUE(run_until([&] { return log_->contains("ScanEngine-" + std::to_string(pid) + ": Terminated"); }));
    EXPECT_EQ(idle_lines(), 1u);

    std::optional<std::string> second;
    inventory_->monitor().get_se_socket([&](const std::exception_ptr& error, const std::string& path) {
        EXPECT_FALSE(error) << cf_exception_text(error);
        second = path;
    });
    ASSERT_TRUE(run_until([&] { return second.has_value(); }));
    EXPECT_EQ(*second, se_socket());
    EXPECT_NE(inventory_->monitor().alive_task(ox::APP_SCAN_ENGINE)->pid(), pid);
}

class stat_accumulator_test : public inventory_fixture_t {
protected:
    stat_accumulator_test()
    {
        connection_ = inventory_->stat_hub().stat.connect([this](long, const ox::AppStat& stat) {
            if (stat.app() == ox::APP_VADODOR)
                published_.push_back(stat.GetExtension(ox::root_stat));
        });
    }

    // The origin's entry in the last published record, null when it has none.
    const ox::ScanLoadAverage* last(ox::Application origin) const
    {
        if (published_.empty())
            return nullptr;
        for (const ox::ScanLoadAverage& load : published_.back().scan_load_average())
            if (load.origin() == origin)
                return &load;
        return nullptr;
    }

    // Waits for the next published record.
    bool next_tick()
    {
        std::size_t before = published_.size();
        return run_until([&] { return published_.size() > before; });
    }

    void publish(const ox::AppStat& stat) { inventory_->stat_hub().publish(stat); }

    std::vector<ox::RootAppStat> published_;
    boost::signals2::scoped_connection connection_;
};

ox::AppStat file_checker_scans(ox::Application origin, std::uint64_t files)
{
    ox::AppStat stat;
    stat.set_app(ox::APP_FILE_CHECK);
    stat.set_pid(7);
    ox::FCheckAppStat& record = *stat.MutableExtension(ox::fcheck_stat);
    ox::FCheckScanStat& scan = *record.add_scan();
    scan.set_origin(origin);
    scan.set_pid(8);
    scan.set_scanned_files(files);
    scan.set_scanned_bytes(files * 100);
    scan.set_cache_hit_files(1);
    ox::FCheckScanError& error = *scan.add_error();
    error.set_code(ox::SE_READ_ERROR);
    error.set_count(2);
    return stat;
}

// Each tick folds the samples of the second into the averages and publishes
// the daemon's record; the errors of the second are logged by code.
TEST_F(stat_accumulator_test, averages_the_scans_of_every_origin)
{
    ASSERT_TRUE(next_tick());
    EXPECT_EQ(published_.back().scan_load_average_size(), 0);

    publish(file_checker_scans(ox::APP_COMMAND_LINE_TOOL, 60));
    ox::AppStat ncheck;
    ncheck.set_app(ox::APP_NET_CHECK);
    ncheck.set_pid(9);
    ox::NCheckScanStat& peer = *ncheck.MutableExtension(ox::ncheck_appstat)->add_peer_in()->mutable_scan();
    ncheck.MutableExtension(ox::ncheck_appstat)->mutable_peer_in(0)->set_endpoint("remote");
    peer.set_scanned_files(3);
    peer.set_scanned_bytes(4);
    peer.set_bytes_received(0);
    peer.set_bytes_sent(0);
    publish(ncheck);
    ox::AppStat nss;
    nss.set_app(ox::APP_LINUX_NSS);
    nss.set_pid(10);
    nss.MutableExtension(ox::nss_stat)->set_scanned_files(5);
    nss.MutableExtension(ox::nss_stat)->set_scanned_bytes(6);
    publish(nss);
    ASSERT_TRUE(next_tick());

    const ox::ScanLoadAverage* tool = last(ox::APP_COMMAND_LINE_TOOL);
    ASSERT_TRUE(tool);
    EXPECT_NEAR(tool->files_scanned().av_1min(), 60 * (1 - std::exp(-1.0 / 60)), 1e-9);
    EXPECT_LT(tool->files_scanned().av_5min(), tool->files_scanned().av_1min());
    EXPECT_LT(tool->files_scanned().av_15min(), tool->files_scanned().av_5min());
    EXPECT_NEAR(tool->errors().av_1min(), 2 * (1 - std::exp(-1.0 / 60)), 1e-9);
    ASSERT_TRUE(last(ox::APP_NET_CHECK));
    EXPECT_GT(last(ox::APP_NET_CHECK)->files_scanned().av_1min(), 0);
    ASSERT_TRUE(last(ox::APP_LINUX_NSS));
    EXPECT_GT(last(ox::APP_LINUX_NSS)->bytes_scanned().av_1min(), 0);
    EXPECT_EQ(log_->count("Stat: Ctl 2 "), 1u);
}

// An origin that reports nothing for fifteen minutes of ticks is dropped.
TEST_F(stat_accumulator_test, forgets_an_origin_after_900_ticks_without_samples)
{
    inventory_->timings().stat_tick = std::chrono::milliseconds(1);
    ASSERT_TRUE(next_tick());
    publish(file_checker_scans(ox::APP_LINUX_GUI, 1));
    std::size_t sampled = published_.size();
    ASSERT_TRUE(run_until([&] { return published_.size() > sampled && !last(ox::APP_LINUX_GUI); }));
    EXPECT_EQ(published_.size() - sampled, 900u);
}

} // namespace
