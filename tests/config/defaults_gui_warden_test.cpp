// Defaults of the GUIs and the file-system guards, and the guards' automatic
// exclusions.

#include <gtest/gtest.h>

#include "linux_gui_config.pb.h"
#include "linux_warden_config.pb.h"
#include "list.pb.h"
#include "mac_gui_config.pb.h"
#include "mac_warden_config.pb.h"
#include "tests/config/builder_test_util.h"

namespace {

using GuiWardenDefaults = builder_test_t;

std::vector<std::string> paths(const ox::PathList& list)
{
    return {list.path().begin(), list.path().end()};
}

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

TEST_F(GuiWardenDefaults, GivenListReplacesTheDefaultWhole)
{
    ox::LinuxWardenConfig warden;
    warden.mutable_excluded_path()->add_path("/srv");
    builder().build_staging(&warden);
    EXPECT_EQ(paths(warden.excluded_path()), std::vector<std::string>{"/srv"});
}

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
    gui.set_on_incurable(ox::FILE_ACTION_CURE);
    gui.set_scan_timeout(0);
    build.build_staging(&gui);
    EXPECT_EQ(gui.on_incurable(), ox::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(entry("LinuxGUI.OnIncurable"), "4 Cure -> Quarantine [-, -]");
    EXPECT_EQ(gui.scan_timeout(), 0u);
}

} // namespace
