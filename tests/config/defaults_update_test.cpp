// Defaults, limits and completion of the update component.

#include <gtest/gtest.h>

#include "list.pb.h"
#include "proxy.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/config/completion_test_util.h"
#include "update_config.pb.h"

namespace {

using UpdateDefaults = builder_test_t;
using UpdateCompletion = completion_test_t;

// Times are in milliseconds: 30 minutes between updates, a 1 minute network timeout, 3 minutes
// between up to 3 retries; installed_applications stays unset until completion fills it.
TEST_F(UpdateDefaults, EmptySection)
{
    ox::UpdateConfig update;
    builder().build_staging(&update);
    EXPECT_EQ(update.update_interval(), 1800000u);
    EXPECT_EQ(update.network_timeout(), 60000u);
    EXPECT_EQ(update.retry_interval(), 180000u);
    EXPECT_EQ(update.max_retries(), 3u);
    EXPECT_EQ(update.proxy().type(), ox::Proxy::PROXY_TYPE_NONE);
    ASSERT_EQ(update.excluded_files().item_size(), 1);
    EXPECT_EQ(update.excluded_files().item(0), "orvex32.lst");
    EXPECT_EQ(update.backup_dir(), "/var/opt/orvex/backup");
    EXPECT_EQ(update.update_dir(), tree_.path("cache/update"));
    EXPECT_EQ(update.antispam_core(), "libvaderetrolx.so");
    EXPECT_FALSE(update.has_installed_applications());
    EXPECT_TRUE(journal_.entries().empty());
}

// Each case sets one option, chosen by name, and checks its journal entry under "Update.<option>":
// UpdateInterval 0 leaves no entry, 60000 is raised to 15m and 31536000001 is cut to 365d;
// NetworkTimeout 4999 is raised to 5s; RetryInterval 0 is raised to 1m and 1800000 is on the 30m
// bound.
TEST_F(UpdateDefaults, TimeLimits)
{
    struct case_t
    {
        const char* option;
        std::uint64_t value;
        std::string entry;
    };
    const case_t cases[] = {
        {"UpdateInterval", 0, "none"},
        {"UpdateInterval", 60000, "5 1m -> 15m [15m, 365d]"},
        {"UpdateInterval", 31536000001, "5 31536000.001s -> 365d [15m, 365d]"},
        {"NetworkTimeout", 4999, "5 4.999s -> 5s [5s, 1h]"},
        {"RetryInterval", 0, "5 0 -> 1m [1m, 30m]"},
        {"RetryInterval", 1800000, "none"},
    };
    const auto build = builder();
    for (const auto& c : cases) {
        journal_ = cf_journal_t();
        ox::UpdateConfig update;
        const std::string option = c.option;
        if (option == "UpdateInterval")
            update.set_update_interval(c.value);
        else if (option == "NetworkTimeout")
            update.set_network_timeout(static_cast<std::uint32_t>(c.value));
        else
            update.set_retry_interval(c.value);
        build.build_staging(&update);
        EXPECT_EQ(entry("Update." + option), c.entry) << option << " " << c.value;
    }
}

// A given exclusion list replaces the default instead of being extended, so "orvex32.lst" is not
// added.
TEST_F(UpdateDefaults, GivenListIsNotExtended)
{
    ox::UpdateConfig update;
    update.mutable_excluded_files()->add_item("a.lst");
    builder().build_staging(&update);
    ASSERT_EQ(update.excluded_files().item_size(), 1);
    EXPECT_EQ(update.excluded_files().item(0), "a.lst");
}

// Completion marks as installed the components whose executable paths are given, listed as
// "ScanEngine FileCheck Update" in that order; the custom vls file given marks wcb as installed,
// while base stays not installed.
TEST_F(UpdateCompletion, InstalledDataAndApplications)
{
    master_.bundle().mutable_se()->set_exe_path(file("orvex-se"));
    master_.bundle().mutable_fcheck()->set_exe_path(file("orvex-fcheck"));
    master_.bundle().mutable_update()->set_exe_path(file("orvex-update"));
    master_.bundle().mutable_update()->set_wcb_custom_vls_path(file("wcb.vls"));
    const auto active = stage();
    const ox::UpdateConfig& update = active->bundle().update();
    EXPECT_EQ(update.installed_applications(), "ScanEngine FileCheck Update");
    EXPECT_TRUE(update.wcb_installed());
    EXPECT_FALSE(update.base_installed());
    EXPECT_TRUE(update.has_antispam_installed());
}

} // namespace
