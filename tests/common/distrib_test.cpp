/*
 * Tests distribution detection by running a fake lsb_release script placed first on PATH inside a
 * death-test child. Each child starts with no cached result, and its exit code carries the
 * detected identifier. The script logs each run to a file, so the child can also check that the
 * query ran only once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/distrib.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Distrib, ThisMachineIsDebian)
{
    // Skipped when no real lsb_release exists; otherwise the host itself must be detected, with an
    // empty version.
    if (::access("/usr/bin/lsb_release", X_OK) != 0)
        GTEST_SKIP() << "lsb-release is not installed";
    EXPECT_EQ(cf_distrib_id(), ox::DI_DEBIAN);
    EXPECT_EQ(cf_distrib_version(), "");
}

// In a fresh process with a fake lsb_release first on PATH: asks twice (after
// starting the query ahead when `prefetch`) and exits with the identifier, or
// with 1 when the command ran more than once.
[[noreturn]] void identify_with_fake(const std::string& script, bool prefetch = false)
{
    ox::DistribId id;
    bool once;
    {
        // Gone before the exit, which destroys no local.
        temp_dir_t dir("distrib-");
        auto runs = dir / "runs";
        // Each run appends "run\n", four bytes, so a file size of 4 means exactly one run.
        std::ofstream(dir / "lsb_release") << "#!/bin/sh\necho run >> " << runs << "\n" << script << "\n";
        std::filesystem::permissions(dir / "lsb_release", std::filesystem::perms::owner_all);
        ::setenv("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
        if (prefetch) {
            // Prefetching twice checks that a second prefetch does not start another query.
            cf_distrib_prefetch();
            cf_distrib_prefetch();
        }
        id = cf_distrib_id();
        // The second lookup must give the same identifier without running the script again.
        once = cf_distrib_id() == id && std::filesystem::file_size(runs) == 4;
    }
    std::exit(once ? id : 1);
}

TEST(Distrib, NameIsComparedExactlyAfterTrailingBlanksGo)
{
    // In this style each EXPECT_EXIT re-runs the test binary to reach its statement, so the PATH
    // change and the cached result stay in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Trailing blanks are stripped before an exact, case-sensitive comparison; a leading blank is
    // kept and makes the name unknown.
    const std::pair<const char*, int> cases[] = {
        {"echo Ubuntu", ox::DI_UBUNTU},
        {"echo ubuntu", ox::DI_UNKNOWN},
        {"printf 'Astra Linux SE  \\n'", ox::DI_ASTRA},
        {"echo AstraLinuxSE", ox::DI_ASTRA},
        {"echo AstraLinuxCE", ox::DI_ASTRA},
        {"echo ' Debian'", ox::DI_UNKNOWN},
        {"echo 'SUSE LINUX'", ox::DI_SLES},
        {"echo neon", ox::DI_NEON},
    };
    for (const auto& [script, id] : cases)
        EXPECT_EXIT(identify_with_fake(script), ::testing::ExitedWithCode(id), "") << script;
}

TEST(Distrib, FailedRunFallsBackOnceAndLogsWhy)
{
    if (::access("/etc/fedora-release", F_OK) == 0)
        GTEST_SKIP() << "a Fedora system";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A nonzero exit from the script makes the result unknown even though it printed a name;
    // stderr must contain the two debug lines in order.
    EXPECT_EXIT(identify_with_fake("echo Ubuntu; exit 1"), ::testing::ExitedWithCode(ox::DI_UNKNOWN),
                "Debug: lsb_release failed to run\nDebug: Linux release: Unknown\n");
    EXPECT_EXIT(identify_with_fake("echo Ubuntu"), ::testing::ExitedWithCode(ox::DI_UBUNTU),
                "Debug: lsb_release result: Ubuntu\nDebug: Linux release: Ubuntu\n");
}

TEST(Distrib, PrefetchedQueryIsTheOneThatAnswers)
{
    if (::access("/etc/fedora-release", F_OK) == 0)
        GTEST_SKIP() << "a Fedora system";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(identify_with_fake("echo Ubuntu", true), ::testing::ExitedWithCode(ox::DI_UBUNTU), "");
    // With a failing prefetched run the later lookup reports the failure of that same run instead
    // of querying again.
    EXPECT_EXIT(identify_with_fake("echo Ubuntu; exit 1", true), ::testing::ExitedWithCode(ox::DI_UNKNOWN),
                "Debug: lsb_release failed to run\n");
}

} // namespace
