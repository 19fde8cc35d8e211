// The shared rules of the builder, seen through real component steps.

#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "antispam_config.pb.h"
#include "fcheck_config.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "ncheck_config.pb.h"
#include "se_config.pb.h"
#include "tests/config/builder_test_util.h"

namespace {

using BuilderRules = builder_test_t;

TEST_F(BuilderRules, ComponentLogFollowsWhereRootLogs)
{
    // Each case sets Root's log and may give FileCheck a log. It then checks FileCheck's resulting
    // log type, its actual_log as "type facility ident" numbers, and the journal entry under
    // FileCheck.Log.
    struct case_t
    {
        const char* name;
        ox::Log root;
        std::optional<ox::Log> given;
        ox::Log::LogType log_after;
        std::string actual; // type, facility and ident of actual_log
        std::string entry;
    };
    // Only stderr requested under a syslog Root is replaced and journalled. Under a File Root,
    // stderr stays as it is with no entry.
    const case_t cases[] = {
        {"stderr under syslog", log_of(ox::Log::SYSLOG, ox::Log::LOCAL5),
         log_of(ox::Log::STDERR), ox::Log::AUTO, "1 15 orvex-fcheck",
         "4 Stderr -> Auto [-, -]"},
        {"stderr under file", log_of(ox::Log::FILE), log_of(ox::Log::STDERR), ox::Log::STDERR,
         "3 1 ", "none"},
        {"syslog local3 under stderr", log_of(ox::Log::STDERR),
         log_of(ox::Log::SYSLOG, ox::Log::LOCAL3), ox::Log::SYSLOG, "1 13 orvex-fcheck", "none"},
        {"absent under syslog", log_of(ox::Log::SYSLOG), std::nullopt, ox::Log::AUTO,
         "1 1 orvex-fcheck", "none"},
        {"absent under stderr", log_of(ox::Log::STDERR), std::nullopt, ox::Log::AUTO, "3 1 ",
         "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh journal for each case, so entry() sees only this case's note.
        journal_ = cf_journal_t();
        *root_.mutable_log() = c.root;
        ox::FCheckConfig fcheck;
        if (c.given)
            *fcheck.mutable_log() = *c.given;
        // FileCheck's step takes the ScanEngine configuration as well; an empty one is passed
        // here.
        builder().build_staging(&fcheck, ox::SEConfig());
        EXPECT_EQ(fcheck.log().type(), c.log_after);
        const ox::Log& actual = fcheck.actual_log();
        EXPECT_EQ(std::to_string(actual.type()) + " " + std::to_string(actual.facility()) + " " +
                      actual.ident(),
                  c.actual);
        // No case expects a timestamp in the component's actual log.
        EXPECT_FALSE(actual.show_timestamp());
        EXPECT_EQ(entry("FileCheck.Log"), c.entry);
    }
}

TEST_F(BuilderRules, IdleTimeIsHeldBetweenTenSecondsAndThirtyDays)
{
    // 10000 and 2592000000 lie at the bounds and journal nothing. 5000, 0 and 31 days (2678400000
    // ms) are clamped to the nearer bound.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {5000, "5 5s -> 10s [10s, 30d]"},
        {0, "5 0 -> 10s [10s, 30d]"},
        {31u * 86400000u, "5 31d -> 30d [10s, 30d]"},
        {10000, "none"},
        {2592000000u, "none"},
    };
    // One builder serves every case; only the journal is reset between them.
    const auto build = builder();
    for (const auto& [given, expected] : cases) {
        journal_ = cf_journal_t();
        ox::AntispamConfig antispam;
        antispam.set_idle_time_limit(given);
        build.build_staging(&antispam);
        EXPECT_EQ(entry("Antispam.IdleTimeLimit"), expected) << given;
        EXPECT_GE(antispam.idle_time_limit(), 10000u);
        EXPECT_LE(antispam.idle_time_limit(), 2592000000u);
    }
}

TEST_F(BuilderRules, RunAsUserIsTheDaemonsOwnUnlessGiven)
{
    const auto build = builder();
    ox::AntispamConfig given;
    // A given uid is kept, and no name is added next to it.
    given.mutable_run_as_user()->set_uid(42);
    build.build_staging(&given);
    EXPECT_EQ(given.run_as_user().uid(), 42);
    EXPECT_FALSE(given.run_as_user().has_name());

    // Root is needed both to see the default name and to setuid in the child.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to see both sides";
    ox::AntispamConfig as_root;
    build.build_staging(&as_root);
    EXPECT_EQ(as_root.run_as_user().name(), "orvex");
    EXPECT_FALSE(as_root.run_as_user().has_uid());

    // A daemon that runs as an ordinary user hands its own uid on.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child reports through its exit status: 0 for uid 1000 with no name, 1 otherwise, and 2
    // if setuid failed. _exit skips the exit handlers that the child inherited from the test
    // process.
    if (child == 0) {
        if (setuid(1000) != 0)
            _exit(2);
        ox::AntispamConfig as_user;
        build.build_staging(&as_user);
        _exit(as_user.run_as_user().uid() == 1000 && !as_user.run_as_user().has_name() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(BuilderRules, TempPathIsCanonicalAndMustExist)
{
    // The symlink and the "../link/" detour show that the path is resolved to the real temp
    // directory.
    boost::filesystem::create_directory_symlink(tree_.path("temp"), tree_.path("link"));
    root_.set_temp_dir(tree_.path("link/../link/"));
    ox::NCheckConfig ncheck;
    builder().build_staging(&ncheck, ox::SEConfig());
    // NetCheck's spool dir lies under the resolved temp directory.
    EXPECT_EQ(ncheck.spool_dir(), tree_.path("temp/orvex.ncheck"));

    root_.set_temp_dir(tree_.path("missing"));
    ox::SEConfig se;
    // A missing temp dir makes the step throw.
    EXPECT_THROW(builder().build_staging(&se), boost::filesystem::filesystem_error);
    // The step left its section on the way out.
    EXPECT_EQ(journal_.full_name("x"), "x");
}

} // namespace
