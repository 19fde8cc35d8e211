/*
 * Checks how the configuration builder fills the Root section and what it journals. RootDefaults
 * runs the static build_staging on the fixture's root_ and journal_, with a daemonized flag that
 * decides the default log target. The tests cover log targets and their replacement, and the fixed
 * values of the other options. They also cover the temporary directory taken from TMPDIR and its
 * failure, how the two log levels relate, and the admin group chosen per distribution.
 */
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "distrib.pb.h"
#include "fcheck_config.pb.h"
#include "log.pb.h"
#include "se_config.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/support/scoped_env.h"
#include "vadodor/config/admin_group.h"
#include "vadodor/config/root_log.h"

namespace {

class RootDefaults : public builder_test_t
{
protected:
    // Writes into the shared root_ and journal_, so a build sees what earlier builds left unless
    // the test resets it.
    void build(bool daemonized) { cf_config_builder_t::build_staging(&root_, daemonized, journal_); }
};

// With no log given and no daemon, output goes to stderr with timestamps and no ident. Both levels
// default to notice.
TEST_F(RootDefaults, EmptyRootLogsToStderrWithTimestampsWhenNotDaemonized)
{
    build(false);
    EXPECT_EQ(root_.log().type(), ox::Log::STDERR);
    EXPECT_TRUE(root_.log().show_timestamp());
    EXPECT_EQ(cf_log_text(root_.log()), "Stderr:ShowTimestamp");
    EXPECT_FALSE(root_.log().has_ident());
    EXPECT_EQ(root_.log_level(), ox::LOG_LEVEL_NOTICE);
    EXPECT_EQ(root_.default_log_level(), ox::LOG_LEVEL_NOTICE);
    EXPECT_TRUE(journal_.entries().empty());
}

// When daemonized, the default becomes syslog with the daemon facility and a fixed ident.
TEST_F(RootDefaults, EmptyRootLogsToSyslogWhenDaemonized)
{
    build(true);
    EXPECT_EQ(root_.log().type(), ox::Log::SYSLOG);
    EXPECT_EQ(root_.log().facility(), ox::Log::DAEMON);
    EXPECT_EQ(root_.log().ident(), "orvex-configd");
    EXPECT_TRUE(journal_.entries().empty());
}

// The given admin group and run dir stay, and the other options get fixed values. TempDir is
// cleared, so it is taken from TMPDIR, which scoped_env_t sets only for the inner block around the
// build.
TEST_F(RootDefaults, EveryOptionIsSetAndGivenOnesStay)
{
    root_.set_admin_group("staff");
    root_.set_run_dir("/srv/run");
    root_.clear_temp_dir();
    {
        const scoped_env_t temp("TMPDIR", tree_.path("temp"));
        build(false);
    }

    EXPECT_EQ(root_.public_socket_path(), "/var/run/.orvex.public");
    EXPECT_EQ(root_.admin_socket_path(), "/var/run/.orvex.admin");
    EXPECT_EQ(root_.core_engine_path(), "/var/opt/orvex/lib/orvex32.dll");
    EXPECT_EQ(root_.antispam_core_path(), "/var/opt/orvex/lib/vaderetro.so");
    EXPECT_EQ(root_.version_dir(), "/var/opt/orvex/version");
    EXPECT_EQ(root_.temp_dir(), tree_.path("temp"));
    EXPECT_EQ(root_.run_dir(), "/srv/run");
    EXPECT_EQ(root_.admin_group(), "staff");
    EXPECT_EQ(root_.trusted_group(), "orvex");
    EXPECT_TRUE(root_.has_debug_ipc());
    EXPECT_TRUE(root_.has_use_cloud());
    EXPECT_TRUE(root_.version_notification());
    EXPECT_EQ(root_.hq_store_password(), "OrvexHQ-01");
    EXPECT_TRUE(root_.has_admin_group());
    // The step sets no run-time field.
    EXPECT_FALSE(root_.has_can_start_linux_warden());
}

// Without TempDir the temporary directory is the system's: a TMPDIR that names
// no directory fails the build, and a TempDir that is given is never checked
// against it.
TEST_F(RootDefaults, ATemporaryDirectoryThatIsNoDirectoryFailsTheBuildUnlessTempDirIsGiven)
{
    // A regular file serves as a TMPDIR value that exists but is not a directory.
    boost::filesystem::ofstream(tree_.path("file")) << "not a directory\n";
    for (const std::string& unusable : {tree_.path("missing"), tree_.path("file")}) {
        SCOPED_TRACE(unusable);
        const scoped_env_t temp("TMPDIR", unusable);
        // A given TempDir is used as it is, whatever TMPDIR holds.
        root_.set_temp_dir(tree_.path("temp"));
        build(false);
        EXPECT_EQ(root_.temp_dir(), tree_.path("temp"));

        root_.clear_temp_dir();
        // Without TempDir the build throws from the system temp-directory lookup. For both a
        // missing path and a file it reports not_a_directory with the TMPDIR value as the path,
        // and it leaves temp_dir unset.
        try {
            build(false);
            ADD_FAILURE() << "built with temp_dir " << root_.temp_dir();
        } catch (const boost::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.code(), boost::system::errc::not_a_directory);
            EXPECT_EQ(error.path1().string(), unusable);
            EXPECT_THAT(error.what(), testing::HasSubstr("temp_directory_path: Not a directory"));
        }
        EXPECT_FALSE(root_.has_temp_dir());
    }
}

// One row of the log table; name labels the failure trace.
struct root_log_case_t
{
    const char* name;
    ox::Log given;
    bool daemonized;
    std::string text;  // cf_log_text of the result
    std::string entry; // of Root.Log
};

// STDERR when daemonized becomes syslog:daemon, and AUTO resolves according to the daemonized
// flag. Each of these replacements is journaled as an error. A given stderr without a daemon stays
// as it is and gains no timestamp, and the syslog and file targets stay. Each syslog result
// carries the fixed ident.
TEST_F(RootDefaults, LogTargetsTheDaemonCannotUseAreReplaced)
{
    const root_log_case_t cases[] = {
        {"stderr daemonized", log_of(ox::Log::STDERR), true, "Syslog:Daemon",
         "4 Stderr -> Syslog:Daemon [-, -]"},
        {"auto", log_of(ox::Log::AUTO), false, "Stderr:ShowTimestamp",
         "4 Auto -> Stderr:ShowTimestamp [-, -]"},
        {"auto daemonized", log_of(ox::Log::AUTO), true, "Syslog:Daemon",
         "4 Auto -> Syslog:Daemon [-, -]"},
        {"stderr", log_of(ox::Log::STDERR), false, "Stderr", "none"},
        {"syslog local0", log_of(ox::Log::SYSLOG, ox::Log::LOCAL0), true, "Syslog:Local0", "none"},
        {"file", log_of(ox::Log::FILE), true, "/var/log/orvex.log", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the journal is reset; root_'s other fields carry over, and each case overwrites
        // just the log.
        journal_ = cf_journal_t();
        *root_.mutable_log() = c.given;
        build(c.daemonized);
        EXPECT_EQ(cf_log_text(root_.log()), c.text);
        EXPECT_EQ(entry("Root.Log"), c.entry);
        EXPECT_EQ(journal_.has_errors(), c.entry != "none");
        if (root_.log().type() == ox::Log::SYSLOG) {
            EXPECT_EQ(root_.log().ident(), "orvex-configd");
        }
    }
}

// A default level of debug becomes both the root log level and the fcheck level. When only
// log_level error is given, the default stays notice, so the level does not feed back into the
// default.
TEST_F(RootDefaults, LogLevelFollowsTheDefaultLevelAndComponentsFollowTheDefaultToo)
{
    root_.set_default_log_level(ox::LOG_LEVEL_DEBUG);
    ox::FCheckConfig fcheck;
    ox::SEConfig se;
    builder().build_staging(&fcheck, se);
    EXPECT_EQ(root_.log_level(), ox::LOG_LEVEL_DEBUG);
    EXPECT_EQ(fcheck.log_level(), ox::LOG_LEVEL_DEBUG);

    ox::RootConfig only_level;
    tree_.fill(only_level);
    only_level.set_log_level(ox::LOG_LEVEL_ERROR);
    cf_config_builder_t::build_staging(&only_level, false, journal_);
    EXPECT_EQ(only_level.log_level(), ox::LOG_LEVEL_ERROR);
    EXPECT_EQ(only_level.default_log_level(), ox::LOG_LEVEL_NOTICE);
}

// cf_default_admin_group gives sudo, wheel or astra-admin by distribution family, and an empty
// string for SLES, macOS and unknown systems.
TEST(AdminGroup, FollowsTheDistribution)
{
    const std::pair<ox::DistribId, std::string> cases[] = {
        {ox::DI_UBUNTU, "sudo"},   {ox::DI_DEBIAN, "sudo"},       {ox::DI_LINUX_MINT, "sudo"},
        {ox::DI_NEON, "sudo"},     {ox::DI_FEDORA, "wheel"},      {ox::DI_CENTOS, "wheel"},
        {ox::DI_ASTRA, "astra-admin"}, {ox::DI_SLES, ""},         {ox::DI_MAC_OS_X, ""},
        {ox::DI_MAC_OS_X_SERVER, ""},  {ox::DI_UNKNOWN, ""},
    };
    for (const auto& [distribution, group] : cases)
        EXPECT_EQ(cf_default_admin_group(distribution), group) << distribution;
}

} // namespace
