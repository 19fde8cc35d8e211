// Defaults of the scan engine and the NSS-volume scanner.

#include <gtest/gtest.h>

#include "action.pb.h"
#include "list.pb.h"
#include "log.pb.h"
#include "nss_config.pb.h"
#include "se_config.pb.h"
#include "tests/config/builder_test_util.h"

namespace {

using ScanEngineDefaults = builder_test_t;
using NssDefaults = builder_test_t;

// default_max_forks doubles the thread count, and the test name says counts outside 2 to 255 are
// taken as 2: so 0, 1 and 2 threads all give 4, 4 gives 8, 255 gives 510, and 256 falls back to 4.
TEST(ScanEngineMaxForks, TwiceTheThreadCountWhichCountsAsTwoOutsideTwoTo255)
{
    const std::pair<unsigned, std::uint32_t> cases[] = {
        {0, 4}, {1, 4}, {2, 4}, {4, 8}, {255, 510}, {256, 4},
    };
    for (const auto& [threads, forks] : cases)
        EXPECT_EQ(cf_config_builder_t::default_max_forks(threads), forks) << threads;
}

// With nothing set, build_staging fills every field of the section; MaxForks is the only field
// that leaves a journal entry, and it is not an error.
TEST_F(ScanEngineDefaults, EmptySection)
{
    ox::SEConfig se;
    builder().build_staging(&se);

    EXPECT_EQ(se.exe_path(), "/opt/orvex/bin/orvex-se");
    EXPECT_EQ(se.idle_time_limit(), 3600000u);
    EXPECT_EQ(se.max_forks_per_file(), 1u);
    EXPECT_EQ(se.watchdog_interval(), 1500u);
    EXPECT_TRUE(se.has_buffered_io());
    EXPECT_TRUE(se.has_fixed_socket_path());
    // The computed MaxForks depends on the host's thread count, so the test reads back the built
    // value and embeds it in the expected entry text instead of fixing a number.
    const std::string forks = std::to_string(se.max_forks());
    EXPECT_EQ(entry("ScanEngine.MaxForks"), "1 " + forks + " -> - [-, -]");
    EXPECT_EQ(journal_.entries().size(), 1u);
    EXPECT_FALSE(journal_.has_errors());

    EXPECT_EQ(se.actual_log().type(), ox::Log::STDERR);
    EXPECT_EQ(se.core_engine_path(), "/var/opt/orvex/lib/orvex32.dll");
    EXPECT_EQ(se.virus_base_dir(), "/var/opt/orvex/bases");
    // tree_.path gives locations inside the test's directory tree, so temp and socket defaults
    // follow that tree rather than a fixed system path.
    EXPECT_EQ(se.temp_dir(), tree_.path("temp"));
    EXPECT_EQ(se.actual_socket(), tree_.path("run/.orvex.se"));
    // Without a fixed socket path the engine is not started; TimeLimitsAndFixedSocket shows a
    // fixed path switching start on.
    EXPECT_FALSE(se.start());
}

// Each case sets MaxForks and maybe MaxForksPerFile and checks both values and entries: per-file 5
// over forks 3 is cut to 3, forks 0 becomes 1, per-file 0 becomes 1, and equal values 4 and 4 pass
// with no entries.
TEST_F(ScanEngineDefaults, WorkerLimits)
{
    struct case_t
    {
        std::uint32_t max_forks;
        // nullopt leaves the per-file field unset, so its default of 1 applies; with forks 0
        // raised to 1 the per-file value stays 1.
        std::optional<std::uint32_t> per_file;
        std::uint32_t max_forks_after;
        std::uint32_t per_file_after;
        std::string forks_entry;
        std::string per_file_entry;
    };
    const case_t cases[] = {
        {3, 5, 3, 3, "none", "5 5 -> 3 [-, 3]"},
        {0, std::nullopt, 1, 1, "5 0 -> 1 [1, -]", "none"},
        {4, 0, 4, 1, "none", "5 0 -> 1 [1, -]"},
        {4, 4, 4, 4, "none", "none"},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        // The journal is reset before each case so entry() sees only what this build wrote.
        journal_ = cf_journal_t();
        ox::SEConfig se;
        se.set_max_forks(c.max_forks);
        if (c.per_file)
            se.set_max_forks_per_file(*c.per_file);
        build.build_staging(&se);
        EXPECT_EQ(se.max_forks(), c.max_forks_after);
        EXPECT_EQ(se.max_forks_per_file(), c.per_file_after);
        EXPECT_EQ(entry("ScanEngine.MaxForks"), c.forks_entry);
        EXPECT_EQ(entry("ScanEngine.MaxForksPerFile"), c.per_file_entry);
    }
}

// An idle limit of 5000 ms is below the 10 s minimum and becomes 10000; a 50 ms watchdog interval
// is below 0.1 s and becomes 100; the entries show the times as 5s and 0.05s.
TEST_F(ScanEngineDefaults, TimeLimitsAndFixedSocket)
{
    ox::SEConfig se;
    // Setting MaxForks keeps the computed default out of the journal, as in WorkerLimits where a
    // nonzero MaxForks leaves no entry.
    se.set_max_forks(2);
    se.set_idle_time_limit(5000);
    se.set_watchdog_interval(50);
    se.set_fixed_socket_path("/srv/se.sock");
    builder().build_staging(&se);

    EXPECT_EQ(se.idle_time_limit(), 10000u);
    EXPECT_EQ(entry("ScanEngine.IdleTimeLimit"), "5 5s -> 10s [10s, 30d]");
    EXPECT_EQ(se.watchdog_interval(), 100u);
    EXPECT_EQ(entry("ScanEngine.WatchdogInterval"), "5 0.05s -> 0.1s [0.1s, 1h]");
    // A fixed socket path becomes the actual socket and makes the engine start.
    EXPECT_EQ(se.actual_socket(), "/srv/se.sock");
    EXPECT_TRUE(se.start());
}

// The list fields are only checked for presence; start is present but explicitly false; the action
// defaults are Cure for known viruses, Quarantine for incurable and suspicious files, and Report
// for the rest shown; the archive level defaults to 0 while the other nesting levels default to 8;
// the journal stays empty.
TEST_F(NssDefaults, EmptySection)
{
    ox::NSSConfig nss;
    builder().build_staging(&nss);

    EXPECT_EQ(nss.exe_path(), "/opt/orvex/bin/orvex-nss");
    EXPECT_TRUE(nss.has_start());
    EXPECT_FALSE(nss.start());
    EXPECT_EQ(nss.nss_volumes_mount_dir(), "/media/nss");
    EXPECT_TRUE(nss.has_protected_volumes());
    EXPECT_TRUE(nss.has_excluded_path());
    EXPECT_TRUE(nss.has_included_path());
    EXPECT_EQ(nss.on_known_virus(), ox::FILE_ACTION_CURE);
    EXPECT_EQ(nss.on_incurable(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(nss.on_suspicious(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(nss.on_adware(), ox::FILE_ACTION_REPORT);
    EXPECT_EQ(nss.on_dialers(), ox::FILE_ACTION_REPORT);
    EXPECT_EQ(nss.on_error(), ox::FILE_ACTION_REPORT);
    EXPECT_EQ(nss.scan_timeout(), 30000u);
    EXPECT_TRUE(nss.heuristic_analysis());
    EXPECT_EQ(nss.packer_max_level(), 8u);
    EXPECT_EQ(nss.archive_max_level(), 0u);
    EXPECT_EQ(nss.mail_max_level(), 8u);
    EXPECT_EQ(nss.container_max_level(), 8u);
    EXPECT_EQ(nss.max_compression_ratio(), 500u);
    EXPECT_EQ(nss.socket_path(), tree_.path("run/.orvex.nss"));
    EXPECT_EQ(nss.actual_log().type(), ox::Log::STDERR);
    EXPECT_TRUE(journal_.entries().empty());
}

// The actions Ignore for known viruses and adware, Cure for incurable files and Cure for jokes are
// replaced by each slot's default and journaled, while Delete for riskware is kept with no entry;
// the replacements count as errors.
TEST_F(NssDefaults, ActionsTheScannerDoesNotTakeAreReplacedByTheDefault)
{
    ox::NSSConfig nss;
    nss.set_on_known_virus(ox::FILE_ACTION_IGNORE);
    nss.set_on_incurable(ox::FILE_ACTION_CURE);
    nss.set_on_adware(ox::FILE_ACTION_IGNORE);
    nss.set_on_jokes(ox::FILE_ACTION_CURE);
    nss.set_on_riskware(ox::FILE_ACTION_DELETE);
    builder().build_staging(&nss);

    EXPECT_EQ(nss.on_known_virus(), ox::FILE_ACTION_CURE);
    EXPECT_EQ(entry("NSS.OnKnownVirus"), "4 Ignore -> Cure [-, -]");
    EXPECT_EQ(nss.on_incurable(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(entry("NSS.OnIncurable"), "4 Cure -> Quarantine [-, -]");
    EXPECT_EQ(nss.on_adware(), ox::FILE_ACTION_REPORT);
    EXPECT_EQ(entry("NSS.OnAdware"), "4 Ignore -> Report [-, -]");
    EXPECT_EQ(nss.on_jokes(), ox::FILE_ACTION_REPORT);
    EXPECT_EQ(entry("NSS.OnJokes"), "4 Cure -> Report [-, -]");
    EXPECT_EQ(nss.on_riskware(), ox::FILE_ACTION_DELETE);
    EXPECT_EQ(entry("NSS.OnRiskware"), "none");
    EXPECT_TRUE(journal_.has_errors());
}

// The scan timeout is raised from 0.5 s to 1 s and the archive and container levels of 100 and 61
// are cut to 60; the mail level of 60 sits on the bound and leaves no entry; the packer level has
// no upper bound, so 1000 stays; a compression ratio of 1 is raised to the minimum of 2.
TEST_F(NssDefaults, ScanLimits)
{
    ox::NSSConfig nss;
    nss.set_scan_timeout(500);
    nss.set_archive_max_level(100);
    nss.set_mail_max_level(60);
    nss.set_container_max_level(61);
    nss.set_packer_max_level(1000);
    nss.set_max_compression_ratio(1);
    builder().build_staging(&nss);

    EXPECT_EQ(nss.scan_timeout(), 1000u);
    EXPECT_EQ(entry("NSS.ScanTimeout"), "5 0.5s -> 1s [1s, 1h]");
    EXPECT_EQ(nss.archive_max_level(), 60u);
    EXPECT_EQ(entry("NSS.ArchiveMaxLevel"), "5 100 -> 60 [-, 60]");
    EXPECT_EQ(entry("NSS.MailMaxLevel"), "none");
    EXPECT_EQ(entry("NSS.ContainerMaxLevel"), "5 61 -> 60 [-, 60]");
    EXPECT_EQ(nss.packer_max_level(), 1000u);
    EXPECT_EQ(nss.max_compression_ratio(), 2u);
    EXPECT_EQ(entry("NSS.MaxCompressionRatio"), "5 1 -> 2 [2, -]");

    // The journal is reset and the message cleared, so the second build starts from defaults with
    // only the two fields set below.
    journal_ = cf_journal_t();
    nss.Clear();
    nss.set_max_compression_ratio(0);
    nss.set_scan_timeout(7200000);
    builder().build_staging(&nss);
    // A ratio of 0 is raised to the minimum of 2 rather than replaced by the default of 500, and
    // 7200000 ms (2h) is cut to the 1h maximum.
    EXPECT_EQ(nss.max_compression_ratio(), 2u);
    EXPECT_EQ(nss.scan_timeout(), 3600000u);
    EXPECT_EQ(entry("NSS.ScanTimeout"), "5 2h -> 1h [1s, 1h]");
}

} // namespace
