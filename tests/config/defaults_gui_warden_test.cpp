// Defaults of the GUIs and the file-system guards, and the guards' automatic
// exclusions.

#include <gtest/gtest.h>

#include "linux_gui_config.pb.h"
#include "linux_warden_config.pb.h"
#include "list.pb.h"
#include "mac_gui_config.pb.h"
#include "mac_warden_config.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/config/completion_test_util.h"
#include "ncheck_config.pb.h"
#include "nss_config.pb.h"

namespace {

using GuiWardenDefaults = builder_test_t;
using WardenCompletion = completion_test_t;

// Copies a PathList into a vector so that whole lists, order included, compare in one expectation.
std::vector<std::string> paths(const ox::PathList& list)
{
    return {list.path().begin(), list.path().end()};
}

// Empty sections get stock values: the Linux guard watches "/" minus /proc and /sys and is off,
// while the macOS guard is on and has its own exclusions. The Linux GUI keeps a scan timeout of 0,
// and its admin group is copied from the fixture's root_.
TEST_F(GuiWardenDefaults, EmptySections)
{
    const auto build = builder();
    ox::LinuxWardenConfig linux_warden;
    build.build_staging(&linux_warden);
    EXPECT_EQ(paths(linux_warden.included_path()), std::vector<std::string>{"/"});
    EXPECT_EQ(paths(linux_warden.excluded_path()), (std::vector<std::string>{"/proc", "/sys"}));
    EXPECT_FALSE(linux_warden.start());
    EXPECT_EQ(linux_warden.scan_timeout(), 30000u);
    EXPECT_EQ(linux_warden.archive_max_level(), 0u);
    EXPECT_EQ(linux_warden.mail_max_level(), 0u);
    EXPECT_EQ(linux_warden.container_max_level(), 8u);
    EXPECT_EQ(linux_warden.max_compression_ratio(), 500u);
    EXPECT_EQ(linux_warden.on_dialers(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(linux_warden.on_jokes(), ox::FILE_ACTION_REPORT);
    EXPECT_TRUE(linux_warden.has_actual_log());

    ox::MacWardenConfig mac_warden;
    build.build_staging(&mac_warden);
    EXPECT_TRUE(mac_warden.start());
    EXPECT_EQ(paths(mac_warden.excluded_path()),
              (std::vector<std::string>{"/dev", "/private/var/log", "/private/var/run",
                                        "/Library/Logs/Orvex", "/Network", "/.fseventsd"}));
    EXPECT_TRUE(mac_warden.has_kext_path());

    ox::LinuxGUIConfig linux_gui;
    build.build_staging(&linux_gui);
    EXPECT_EQ(linux_gui.scan_timeout(), 0u);
    EXPECT_EQ(linux_gui.admin_group(), root_.admin_group());
    ox::MacGUIConfig mac_gui;
    build.build_staging(&mac_gui);
    EXPECT_EQ(paths(mac_gui.excluded_path()), std::vector<std::string>{"/proc"});
    EXPECT_TRUE(journal_.entries().empty());
}

// A given excluded list replaces the default rather than adding to it, so /proc and /sys are not
// appended.
TEST_F(GuiWardenDefaults, GivenListReplacesTheDefaultWhole)
{
    ox::LinuxWardenConfig warden;
    warden.mutable_excluded_path()->add_path("/srv");
    builder().build_staging(&warden);
    EXPECT_EQ(paths(warden.excluded_path()), std::vector<std::string>{"/srv"});
}

// Timeouts are in milliseconds: 7200000 is 2 h and falls to 1 h, and 500 rises to 1 s. A container
// depth of 61 falls to 60 and a ratio of 1 rises to 2. The values 60 and 2 sit on the bounds and
// leave no entry.
TEST_F(GuiWardenDefaults, LimitsAndActions)
{
    struct case_t
    {
        std::uint32_t scan_timeout;
        std::uint32_t container;
        std::uint32_t ratio;
        std::string timeout_entry;
        std::string container_entry;
        std::string ratio_entry;
    };
    const case_t cases[] = {
        {7200000, 61, 1, "5 2h -> 1h [1s, 1h]", "5 61 -> 60 [-, 60]", "5 1 -> 2 [2, -]"},
        {500, 60, 2, "5 0.5s -> 1s [1s, 1h]", "none", "none"},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        // Each case gets a fresh journal so that entry() sees only this build.
        journal_ = cf_journal_t();
        ox::MacWardenConfig warden;
        warden.set_scan_timeout(c.scan_timeout);
        warden.set_container_max_level(c.container);
        warden.set_max_compression_ratio(c.ratio);
        build.build_staging(&warden);
        EXPECT_EQ(entry("MacWarden.ScanTimeout"), c.timeout_entry);
        EXPECT_EQ(entry("MacWarden.ContainerMaxLevel"), c.container_entry);
        EXPECT_EQ(entry("MacWarden.MaxCompressionRatio"), c.ratio_entry);
    }

    ox::LinuxGUIConfig gui;
    // For incurable files the Linux GUI replaces Cure with Quarantine and writes an entry. A scan
    // timeout of 0 stays here, whereas ICAPD raises 0 to 1 s.
    gui.set_on_incurable(ox::FILE_ACTION_CURE);
    gui.set_scan_timeout(0);
    build.build_staging(&gui);
    EXPECT_EQ(gui.on_incurable(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(entry("LinuxGUI.OnIncurable"), "4 Cure -> Quarantine [-, -]");
    EXPECT_EQ(gui.scan_timeout(), 0u);
}

// stage() completes master_ into the active configuration. Each suite program given by path is
// excluded from process checks together with its ".real" companion. On Linux, the NCheck spool
// directory and /media/nss are excluded as paths.
TEST_F(WardenCompletion, SuiteProgramsAndWorkDirectoriesAreExcluded)
{
    const std::string se = file("orvex-se");
    const std::string fcheck = file("orvex-filecheck");
    master_.bundle().mutable_fcheck()->set_exe_path(fcheck);
    master_.bundle().mutable_se()->set_exe_path(se);
    const auto active = stage();
    const auto& linux_warden = active->bundle().linux_warden();
    EXPECT_EQ(paths(linux_warden.excluded_proc_auto()),
              (std::vector<std::string>{se, se + ".real", fcheck, fcheck + ".real"}));
    const std::string spool = active->bundle().ncheck().spool_dir();
    EXPECT_EQ(paths(linux_warden.excluded_path_auto()),
              (std::vector<std::string>{spool, "/media/nss"}));

    const auto& mac_warden = active->bundle().mac_warden();
    // On macOS the two suite programs come first and twelve system programs follow. Only the spool
    // is excluded as a path.
    EXPECT_EQ(mac_warden.excluded_proc_auto().path_size(), 2 + 12);
    EXPECT_EQ(mac_warden.excluded_proc_auto().path(0), se);
    EXPECT_EQ(mac_warden.excluded_proc_auto().path(13),
              "/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/"
              "Metadata.framework/Versions/A/Support/mdwrite");
    EXPECT_EQ(paths(mac_warden.excluded_path_auto()), std::vector<std::string>{spool});
}

// Completion sets httpd start: it is true when the console root holds a js directory, and an
// explicit false stays. With start cleared and no console present, start is written as false
// rather than left unset.
TEST_F(WardenCompletion, WebServiceStartsWhereTheConsoleIsInstalled)
{
    boost::filesystem::create_directories(tree_.path("console/js"));
    master_.bundle().mutable_httpd()->set_web_console_root(tree_.path("console"));
    EXPECT_TRUE(stage()->bundle().httpd().start());

    master_.bundle().mutable_httpd()->set_start(false);
    EXPECT_FALSE(stage()->bundle().httpd().start());

    master_.bundle().mutable_httpd()->clear_start();
    master_.bundle().mutable_httpd()->set_web_console_root(tree_.path("none"));
    const auto active = stage();
    EXPECT_TRUE(active->bundle().httpd().has_start());
    EXPECT_FALSE(active->bundle().httpd().start());
}

} // namespace
