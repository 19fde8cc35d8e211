// The completion pass: what the central-server agent and the network checker
// learn from the installation record of the built set.

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "cf_config_bundle.pb.h"
#include "tests/common/log_capture.h"
#include "tests/config/completion_test_util.h"
#include "tests/config/root_tree.h"
#include "vadodor/config/build_active_set.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/journal.h"

namespace {

using Completion = completion_test_t;

// With nothing installed, every agent path stays empty. antispam_core and is_se_installed are
// still set explicitly, so the has_ checks pass even for empty or false values.
TEST_F(Completion, NothingInstalledLeavesTheAgentsPathsEmpty)
{
    const auto active = stage();
    const ox::HQAgentConfig& hqagent = active->bundle().hqagent();
    for (const std::string* path : {&hqagent.core_engine_path(), &hqagent.virus_base_dir(),
                                    &hqagent.wcb_dir(), &hqagent.antispam_core_path(),
                                    &hqagent.antispam_core()})
        EXPECT_EQ(*path, "");
    EXPECT_TRUE(hqagent.has_antispam_core());
    EXPECT_FALSE(active->bundle().ncheck().is_se_installed());
    EXPECT_TRUE(active->bundle().ncheck().has_is_se_installed());
}

// Installed data sets are named by the Update and ScanEngine paths. The agent takes the matching
// paths from the defaults, and wcb_dir stays empty because no data set for it is given.
TEST_F(Completion, InstalledDataSetsHandRootsPathsOn)
{
    master_.bundle().mutable_update()->set_base_custom_vls_path(file("base.lst"));
    master_.bundle().mutable_update()->set_antispam_vls_path(file("antispam.lst"));
    master_.bundle().mutable_se()->set_exe_path(file("orvex-se"));
    const auto active = stage();

    const ox::HQAgentConfig& hqagent = active->bundle().hqagent();
    EXPECT_EQ(hqagent.core_engine_path(), "/var/opt/orvex/lib/orvex32.dll");
    EXPECT_EQ(hqagent.virus_base_dir(), "/var/opt/orvex/bases");
    EXPECT_EQ(hqagent.wcb_dir(), "");
    EXPECT_EQ(hqagent.antispam_core_path(), "/var/opt/orvex/lib/vaderetro.so");
    EXPECT_EQ(hqagent.antispam_core(), "libvaderetrolx.so");
    EXPECT_TRUE(active->bundle().ncheck().is_se_installed());
}

// An empty Root path for an installed data set is handed on empty and logged as a warning. The
// journal stays free of errors, so the change still passes.
TEST_F(Completion, EmptyRootPathOfAnInstalledDataSetIsLoggedAndHandedOn)
{
    master_.bundle().mutable_update()->set_base_vls_path(file("base.lst"));
    master_.bundle().mutable_root()->set_core_engine_path("");
    log_capture_t capture;
    const auto active = stage();

    EXPECT_EQ(active->bundle().hqagent().core_engine_path(), "");
    EXPECT_EQ(active->bundle().hqagent().virus_base_dir(), "/var/opt/orvex/bases");
    EXPECT_NE(std::ranges::find(capture.lines(),
                                "Warning: Config option Root.CoreEnginePath is empty"),
              capture.lines().end());
    // A log line only: the change itself stays acceptable.
    EXPECT_FALSE(journal_.has_errors());
}

// Completion builds a new set: the built input keeps no antispam_core, while the completed output
// has it.
TEST_F(Completion, BuiltSetIsNotChanged)
{
    master_.bundle().mutable_update()->set_antispam_vls_path(file("antispam.lst"));
    const auto built = cf_build_active_set(master_, false, journal_);
    installation_.build(built->bundle());
    const auto active = cf_complete_config(*built, installation_, journal_);
    EXPECT_FALSE(built->bundle().hqagent().has_antispam_core());
    EXPECT_EQ(active->bundle().hqagent().antispam_core(), "libvaderetrolx.so");
}

} // namespace
