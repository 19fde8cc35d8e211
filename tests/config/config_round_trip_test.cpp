// End to end: INI text to master and active sets, a patch, its differences
// written into the file, and a reload that gives the same active set.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cf_config_bundle.pb.h"
#include "config_test_util.h"
#include "root_tree.h"
#include "temp_dir.h"
#include "vadodor/config/config_diff.h"
#include "vadodor/config/config_eq.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_store.h"

namespace {

// The test runs the whole cycle: load the file, build and commit, stage a patch, write only the
// master differences back into the same file, then reload and check that staging gives the
// committed master and active sets again.
TEST(ConfigRoundTrip, PatchWrittenToTheFileReloadsToTheSameActiveSet)
{
    // The tree supplies the real directories that Root points at, so the build of the active set
    // finds them.
    root_tree_t tree;
    boost_temp_dir_t dir;
    const auto path = dir / "orvex.ini";
    std::ofstream(path.string()) << "; administrator's notes stay\n"
                                 << "[Root]\nRunDir = " << tree.path("run") << "\nVarLibDir = "
                                 << tree.path("lib") << "\nCacheDir = " << tree.path("cache")
                                 << "\nTempDir = " << tree.path("temp") << "\n\n"
                                 << "[ClamD]\nStart = yes\nReadTimeout = 20s\n"
                                 << "[ClamD.Endpoint.keep]\nReadTimeout = 5s\n"
                                 << "[ClamD.Endpoint.drop]\nReadTimeout = 6s\n"
                                 << "[FileCheck]\nIdleTimeLimit = 1m\n";
    cf_ini_store_t ini;
    ini.load(path);
    cf_config_store_t store;
    // The first stage replaces the whole master with the file's tree; errors are checked before
    // commit so that a bad file stops the test here.
    store.stage(ini.to_lex_map(), false);
    ASSERT_FALSE(store.journal()->has_errors());
    store.commit();

    cf_lex_map_t patch;
    auto& clamd = patch.get("ClamD").make_map();
    // A key with no value is nil: it clears ClamD.ReadTimeout from the master.
    clamd.get("ReadTimeout");
    auto& endpoints = clamd.get("Endpoint").make_map();
    // "KEEP" finds the existing "keep" element ignoring case, and the option is merged into it.
    endpoints.get("KEEP").make_map().get("ScanTimeout").make_list() = {"7s"};
    // Nil under a keyed list removes the "drop" element; "new_one" below adds a third element.
    endpoints.get("drop");
    endpoints.get("new_one").make_map().get("ReadTimeout").make_list() = {"8s"};
    patch.get("ScanEngine").make_map().get("IdleTimeLimit").make_list() = {"2m"};
    store.stage_sections(patch, false);
    ASSERT_FALSE(store.journal()->has_errors());
    // The difference is taken before commit, while master is still the old set and staging_master
    // the patched one. After commit the two would be the same.
    ini.save_changes(cf_bundle_diff(*store.master(), *store.staging_master()));
    store.commit();
    // These copies of the committed sets are what the reload must reproduce.
    const cf_config_set_t master = *store.master();
    const cf_config_set_t active = *store.active();

    ASSERT_TRUE(ini.reload());
    store.stage(ini.to_lex_map(), false);
    config_eq_t eq;
    EXPECT_TRUE(eq.equal(master.bundle(), store.staging_master()->bundle()));
    EXPECT_TRUE(eq.equal(active.bundle(), store.staging_active()->bundle()));
    EXPECT_TRUE(store.active_changes().empty());
    // "keep" and "new_one" remain; "drop" was removed in the file as well.
    EXPECT_EQ(active.bundle().clamd().endpoint().item_size(), 2);
    // Untouched lines stay as the administrator wrote them.
    EXPECT_EQ(ini.section_text("FileCheck").rfind("IdleTimeLimit = 1m\n", 0), 0u);
    // Lines outside the changed sections, such as the leading comment, must survive the write.
    std::ifstream written(path.string());
    std::string first_line;
    std::getline(written, first_line);
    EXPECT_EQ(first_line, "; administrator's notes stay");
}

} // namespace
