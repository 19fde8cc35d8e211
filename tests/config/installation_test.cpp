// Installation records: which executables exist, replaced files and links, and
// the update data flags.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <boost/system/system_error.hpp>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "tests/common/log_capture.h"
#include "root_appinfo.pb.h"
#include "temp_dir.h"
#include "vadodor/config/installation.h"

namespace fs = boost::filesystem;

namespace {

// Creates the file, or truncates it, so the path exists as a regular file for the installation to
// find.
void touch(const fs::path& path)
{
    std::ofstream(path.string()) << "#!/bin/sh\n";
}

class InstallationTest : public testing::Test {
protected:
    // Builds a fresh installation from the bundle as it stands. Calling it again after files on
    // disk change gives a second snapshot that can be compared with the first.
    cf_installation_t built() const
    {
        cf_installation_t installation;
        installation.build(bundle_);
        return installation;
    }

    boost_temp_dir_t dir_;
    cf::ConfigBundle bundle_;
};

// se and vodod exist, clamd points at a missing file and fcheck is empty. Only the two existing
// apps are recorded, in the order expected below, and nothing is logged for the others.
TEST_F(InstallationTest, RecordsOnlyExecutablesThatExistAndLogsNothingForMissingOnes)
{
    touch(dir_ / "se");
    touch(dir_ / "vodod");
    bundle_.mutable_se()->set_exe_path((dir_ / "se").string());
    bundle_.mutable_clamd()->set_exe_path((dir_ / "missing").string());
    bundle_.mutable_lotus()->set_exe_path((dir_ / "vodod").string());
    bundle_.mutable_fcheck()->set_exe_path("");
    log_capture_t log;
    const cf_installation_t installation = built();

    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(installation.installed_apps(),
              (std::vector<ox::Application>{ox::APP_SCAN_ENGINE, ox::APP_LOTUS}));
    EXPECT_EQ(installation.installed_paths(),
              (std::vector<std::string>{(dir_ / "se").string(), (dir_ / "vodod").string()}));
    EXPECT_FALSE(installation.is_installed(ox::APP_CLAMD));

    ox::RootAppInfo info;
    installation.add_installed_apps(info);
    ASSERT_EQ(info.installed_app_size(), 2);
    // The second record is the lotus app, whose INI section is Vodod. The first record's install
    // time, taken from a freshly created file, is expected to be above zero.
    EXPECT_EQ(info.installed_app(1).ini_section(), "Vodod");
    EXPECT_GT(info.installed_app(0).install_time(), 0u);
}

// The paths stay the same throughout; only the files behind them change.
TEST_F(InstallationTest, ReplacedExecutableOrLinkTargetIsAChange)
{
    touch(dir_ / "se");
    touch(dir_ / "target1");
    touch(dir_ / "target2");
    fs::create_symlink(dir_ / "target1", dir_ / "fcheck");
    bundle_.mutable_se()->set_exe_path((dir_ / "se").string());
    bundle_.mutable_fcheck()->set_exe_path((dir_ / "fcheck").string());
    const cf_installation_t before = built();
    // Two builds over unchanged files report no change.
    EXPECT_TRUE(before.changed_apps(built()).empty());

    // se is renamed away and recreated, so its path holds a different file. target1 is replaced by
    // target2's file while the fcheck symlink still names target1.
    fs::rename(dir_ / "se", dir_ / "se.old");
    touch(dir_ / "se");
    fs::remove(dir_ / "target1");
    fs::rename(dir_ / "target2", dir_ / "target1");
    EXPECT_EQ(before.changed_apps(built()),
              (std::vector<ox::Application>{ox::APP_SCAN_ENGINE, ox::APP_FILE_CHECK}));

    // An app whose executable disappears entirely is also reported as changed.
    fs::remove(dir_ / "se");
    const cf_installation_t after = built();
    EXPECT_FALSE(after.is_installed(ox::APP_SCAN_ENGINE));
    EXPECT_EQ(before.changed_apps(after).front(), ox::APP_SCAN_ENGINE);
}

TEST_F(InstallationTest, ExePathFailsForNoRecordAndForAVanishedFile)
{
    touch(dir_ / "se");
    bundle_.mutable_se()->set_exe_path((dir_ / "se").string());
    const cf_installation_t installation = built();
    EXPECT_EQ(installation.exe_path(ox::APP_SCAN_ENGINE), (dir_ / "se").string());
    // An app with no record throws a system_error carrying EC_NOT_INSTALLED.
    try {
        installation.exe_path(ox::APP_CLAMD);
        ADD_FAILURE();
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_NOT_INSTALLED));
    }
    // After removal the record remains, so is_installed stays true. exe_path, however, throws a
    // filesystem error and logs exactly one warning.
    fs::remove(dir_ / "se");
    log_capture_t log;
    EXPECT_THROW(installation.exe_path(ox::APP_SCAN_ENGINE), fs::filesystem_error);
    EXPECT_TRUE(installation.is_installed(ox::APP_SCAN_ENGINE));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Warning: Verify exe-path: ", 0), 0u) << log.lines()[0];
}

TEST_F(InstallationTest, UpdateDataAndWebConsoleFlags)
{
    touch(dir_ / "version.vls");
    fs::create_directories(dir_ / "web" / "js");
    auto* update = bundle_.mutable_update();
    // The base path names a missing file, so base is not installed. Version and wcb share the one
    // existing file, antispam is never set, and the web root has a js directory.
    update->set_base_vls_path((dir_ / "none").string());
    update->set_version_vls_path((dir_ / "version.vls").string());
    update->set_wcb_custom_vls_path((dir_ / "version.vls").string());
    bundle_.mutable_httpd()->set_web_console_root((dir_ / "web").string());
    const cf_installation_t installation = built();
    EXPECT_FALSE(installation.base_installed());
    EXPECT_TRUE(installation.version_installed());
    EXPECT_TRUE(installation.wcb_installed());
    EXPECT_FALSE(installation.antispam_installed());
    EXPECT_TRUE(installation.any_update_data());
    EXPECT_TRUE(installation.web_console_installed());
    EXPECT_FALSE(cf_installation_t().any_update_data());
}

TEST_F(InstallationTest, EmptyWebConsoleRootIsNeverInstalled)
{
    // The working directory is switched to one holding js, so an empty root resolved against it
    // would look installed. It is restored before the check.
    fs::create_directories(dir_ / "js");
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path());
    bundle_.mutable_httpd()->set_web_console_root("");
    const bool installed = built().web_console_installed();
    fs::current_path(before);
    EXPECT_FALSE(installed);
}

} // namespace
