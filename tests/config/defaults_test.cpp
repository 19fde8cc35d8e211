// Defaults of the on-demand services: FileCheck, RedIdovo, Antispam, HQAgent.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "antispam_config.pb.h"
#include "fcheck_config.pb.h"
#include "hqagent_config.pb.h"
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "ncheck_config.pb.h"
#include "se_config.pb.h"
#include "socket.pb.h"
#include "tests/config/builder_test_util.h"

namespace {

using Defaults = builder_test_t;

// FileCheck is built against a ScanEngine section passed as the second argument; the configured
// log stays AUTO while the resolved actual_log is stderr without timestamps, and an empty section
// leaves the journal empty.
TEST_F(Defaults, FileCheckOfAnEmptySection)
{
    ox::SEConfig se;
    se.set_max_forks(8);
    ox::FCheckConfig fcheck;
    builder().build_staging(&fcheck, se);

    EXPECT_EQ(fcheck.exe_path(), "/opt/orvex/bin/orvex-filecheck");
    EXPECT_EQ(fcheck.idle_time_limit(), 30000u);
    EXPECT_EQ(fcheck.rescan_interval(), 1000u);
    EXPECT_EQ(fcheck.max_cache_size(), 52428800u);
    EXPECT_TRUE(fcheck.has_debug_cache());
    EXPECT_EQ(fcheck.log().type(), ox::Log::AUTO);
    EXPECT_EQ(fcheck.actual_log().type(), ox::Log::STDERR);
    EXPECT_FALSE(fcheck.actual_log().show_timestamp());
    EXPECT_EQ(fcheck.run_dir(), tree_.path("run"));
    EXPECT_EQ(fcheck.var_lib_dir(), tree_.path("lib"));
    EXPECT_TRUE(journal_.entries().empty());
}

// The queue size is four times the engine's MaxForks, with a floor of 128, and saturates instead
// of wrapping: 32 gives 128, 33 gives 132, 0x3fffffff gives 0xfffffffc, and 0x40000000 times 4
// would wrap to 0 but yields the maximum.
TEST_F(Defaults, FileCheckQueueIsFourPerEngineWorkerAtLeast128WithoutOverflow)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 128},
        {32, 128},
        {33, 132},
        {0x3fffffff, 0xfffffffc},
        {0x40000000, std::numeric_limits<std::uint32_t>::max()},
        {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()},
    };
    const auto build = builder();
    for (const auto& [max_forks, queue] : cases) {
        ox::SEConfig se;
        se.set_max_forks(max_forks);
        ox::FCheckConfig fcheck;
        build.build_staging(&fcheck, se);
        EXPECT_EQ(fcheck.se_queue_size(), queue) << max_forks;
    }
}

// The rescan interval has a 1 minute maximum and no minimum: 300000 ms (5m) is cut to 60000, and 0
// is kept with no journal entry.
TEST_F(Defaults, FileCheckRescanIntervalHasOnlyAnUpperLimit)
{
    const auto build = builder();
    ox::SEConfig se;
    ox::FCheckConfig fcheck;
    fcheck.set_rescan_interval(300000);
    build.build_staging(&fcheck, se);
    EXPECT_EQ(fcheck.rescan_interval(), 60000u);
    EXPECT_EQ(entry("FileCheck.RescanInterval"), "5 5m -> 1m [0, 1m]");

    journal_ = cf_journal_t();
    fcheck.Clear();
    fcheck.set_rescan_interval(0);
    build.build_staging(&fcheck, se);
    EXPECT_EQ(fcheck.rescan_interval(), 0u);
    EXPECT_TRUE(journal_.entries().empty());
}

// The ScanEngine MaxForks of 6 is copied into se_max_forks; with no allowed peers and no fixed
// socket the service does not start.
TEST_F(Defaults, RedIdovoOfAnEmptySection)
{
    ox::SEConfig se;
    se.set_max_forks(6);
    ox::NCheckConfig ncheck;
    builder().build_staging(&ncheck, se);

    EXPECT_EQ(ncheck.exe_path(), "/opt/orvex/bin/orvex-netcheck");
    EXPECT_EQ(ncheck.idle_time_limit(), 30000u);
    EXPECT_EQ(ncheck.run_as_user().name(), "orvex"); // the tests run as root
    EXPECT_EQ(ncheck.spool_dir(), tree_.path("temp/orvex.ncheck"));
    // IsInitialized confirms the filled default socket and the whole message have all their
    // required fields.
    EXPECT_TRUE(ncheck.load_balance_server_socket().IsInitialized());
    EXPECT_TRUE(ncheck.has_load_balance_allow_from());
    EXPECT_TRUE(ncheck.has_load_balance_to());
    EXPECT_EQ(ncheck.load_balance_status_interval(), 1000u);
    EXPECT_EQ(ncheck.local_scan_preference(), 1.0F);
    EXPECT_EQ(ncheck.se_max_forks(), 6u);
    EXPECT_FALSE(ncheck.start());
    EXPECT_EQ(ncheck.actual_socket(), tree_.path("run/.orvex.ncheck"));
    EXPECT_TRUE(ncheck.IsInitialized());
    EXPECT_TRUE(journal_.entries().empty());
}

// Either an allowed load-balancing peer address or a fixed socket path is enough to turn start on.
TEST_F(Defaults, RedIdovoStartsForAFixedSocketOrAnAllowedPeer)
{
    const auto build = builder();
    ox::SEConfig se;
    ox::NCheckConfig allowed;
    allowed.mutable_load_balance_allow_from()->add_ip()->set_address("10.0.0.1");
    build.build_staging(&allowed, se);
    EXPECT_TRUE(allowed.start());

    ox::NCheckConfig fixed;
    fixed.set_fixed_socket_path("/srv/ncheck.sock");
    build.build_staging(&fixed, se);
    EXPECT_TRUE(fixed.start());
    EXPECT_EQ(fixed.actual_socket(), "/srv/ncheck.sock");
}

// The status interval is kept within 1 s to 30 s (500 becomes 1000, 120000 becomes 30000) and the
// scan preference has a minimum of 1 (0.5 becomes 1, 2.5 stays); a NaN preference comes back as
// NaN with no entry.
TEST_F(Defaults, RedIdovoLimits)
{
    struct case_t
    {
        std::uint32_t interval;
        float preference;
        std::uint32_t interval_after;
        float preference_after;
        std::string interval_entry;
        std::string preference_entry;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const case_t cases[] = {
        {500, 0.5F, 1000, 1.0F, "5 0.5s -> 1s [1s, 30s]", "5 0.5 -> 1 [1, -]"},
        {120000, 2.5F, 30000, 2.5F, "5 2m -> 30s [1s, 30s]", "none"},
        {5000, nan, 5000, nan, "none", "none"},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        journal_ = cf_journal_t();
        ox::SEConfig se;
        ox::NCheckConfig ncheck;
        ncheck.set_load_balance_status_interval(c.interval);
        ncheck.set_local_scan_preference(c.preference);
        build.build_staging(&ncheck, se);
        EXPECT_EQ(ncheck.load_balance_status_interval(), c.interval_after);
        // NaN never compares equal to itself, so NaN cases are checked with isnan instead of
        // EXPECT_EQ.
        if (std::isnan(c.preference_after))
            EXPECT_TRUE(std::isnan(ncheck.local_scan_preference()));
        else
            EXPECT_EQ(ncheck.local_scan_preference(), c.preference_after);
        EXPECT_EQ(entry("RedIdovo.LoadBalanceStatusInterval"), c.interval_entry);
        EXPECT_EQ(entry("RedIdovo.LocalScanPreference"), c.preference_entry);
    }
}

// Antispam follows the same start rule: not started on its default socket, started when a fixed
// socket path is given, which then becomes the actual socket.
TEST_F(Defaults, AntispamSocketAndStart)
{
    const auto build = builder();
    ox::AntispamConfig on_demand;
    build.build_staging(&on_demand);
    EXPECT_FALSE(on_demand.start());
    EXPECT_EQ(on_demand.actual_socket(), tree_.path("run/.orvex.ase"));
    EXPECT_EQ(on_demand.idle_time_limit(), 3600000u);
    EXPECT_EQ(on_demand.core_path(), "/var/opt/orvex/lib/vaderetro.so");
    EXPECT_EQ(on_demand.exe_path(), "/opt/orvex/bin/orvex-ase");

    ox::AntispamConfig fixed;
    fixed.set_fixed_socket_path("/srv/ase.sock");
    build.build_staging(&fixed);
    EXPECT_TRUE(fixed.start());
    EXPECT_EQ(fixed.actual_socket(), "/srv/ase.sock");
}

// The HQAgent section gets paths inside the test tree, auto mobile mode with discovery on, and a
// fixed list of managed section names.
TEST_F(Defaults, HQAgentPathsAndManagedSections)
{
    ox::HQAgentConfig hqagent;
    builder().build_staging(&hqagent);
    EXPECT_EQ(hqagent.mobile_mode(), ox::AUTO);
    EXPECT_TRUE(hqagent.has_mobile_mode());
    EXPECT_TRUE(hqagent.discovery());
    EXPECT_EQ(hqagent.update_platform(), "unix-linux-32");
    EXPECT_EQ(hqagent.update_dir(), tree_.path("cache/hqagent-update"));
    EXPECT_EQ(hqagent.cache_dir(), tree_.path("cache/hqagent"));
    EXPECT_EQ(hqagent.var_lib_dir(), tree_.path("lib/hqagent"));
    EXPECT_EQ(hqagent.public_socket_path(), "/var/run/.orvex.public");
    // The repeated field is copied into a vector so a single comparison checks both the names and
    // their order.
    const std::vector<std::string> sections(hqagent.managed_sections().item().begin(),
                                            hqagent.managed_sections().item().end());
    EXPECT_EQ(sections, (std::vector<std::string>{"Root", "FileCheck", "GateD", "LinuxGUI",
                                                  "LinuxWarden", "LinuxFirewall", "ScanEngine",
                                                  "ICAPD", "SMBWarden", "NSS", "MailD"}));
}

} // namespace
