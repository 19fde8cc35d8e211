// The configuration store: staging, commit with revisions and the change
// signal, rollback, and patches that fail.
#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "common/lex_map.h"
#include "config_test_util.h"
#include "root_tree.h"
#include "vadodor/config/config_store.h"

namespace {

using apps_t = std::vector<ox::Application>;

// The fixture records each commit's list of changed apps through config_changed, and checks inside
// the slot what a subscriber sees at that moment.
class ConfigStoreTest : public testing::Test {
protected:
    ConfigStoreTest()
    {
        store_.config_changed.connect([this](const apps_t& apps) {
            signalled_.push_back(apps);
            // Slots see the committed state.
            EXPECT_EQ(store_.revision(apps.front()), revision_seen_ + 1);
            EXPECT_EQ(store_.staging_active(), nullptr);
        });
    }

    // The Root section that points the daemon's directories into the tree.
    std::string root_section() const
    {
        return "[Root]\nRunDir = " + tree_.path("run") + "\nVarLibDir = " + tree_.path("lib")
               + "\nCacheDir = " + tree_.path("cache") + "\nTempDir = " + tree_.path("temp") + "\n";
    }

    // Commits a baseline and then forgets its signal. revision_seen_ becomes 1, because the first
    // commit gives every component revision 1.
    void start(const std::string& more = "")
    {
        store_.stage(ini_tree(root_section() + more), false);
        store_.commit();
        signalled_.clear();
        revision_seen_ = 1;
    }

    // stage_sections patches only the sections given over the committed master, whereas stage
    // replaces the whole master.
    void change(const std::string& sections)
    {
        store_.stage_sections(ini_tree(sections), false);
        store_.commit();
    }

    root_tree_t tree_;
    cf_config_store_t store_;
    std::vector<apps_t> signalled_;
    int revision_seen_ = 0;
};

// Before any commit, revisions are 0 and there is no active set. The first stage reports all 26
// components of the defaults as changed, while the master holds only Root, the one section that
// was written.
TEST_F(ConfigStoreTest, FirstCommitGivesEveryComponentRevisionOne)
{
    EXPECT_EQ(store_.revision(ox::APP_SCAN_ENGINE), 0);
    EXPECT_EQ(store_.active(), nullptr);
    store_.stage(ini_tree(root_section()), false);
    EXPECT_EQ(store_.active_changes().size(), 26u);
    store_.commit();

    ASSERT_EQ(signalled_.size(), 1u);
    EXPECT_EQ(signalled_[0], cf_bundle_apps(*store_.active()));
    for (ox::Application app : signalled_[0])
        EXPECT_EQ(store_.revision(app), 1) << app;
    EXPECT_EQ(cf_bundle_apps(*store_.master()), apps_t{ox::APP_VADODOR});
    EXPECT_EQ(cf_bundle_apps(*store_.defaults()).size(), 26u);
    EXPECT_NE(store_.installation(), nullptr);
}

TEST_F(ConfigStoreTest, OnlyTheChangedComponentMovesAndIsSignalled)
{
    start();
    change("[ScanEngine]\nIdleTimeLimit = 1m\n");
    // The first change moved ScanEngine to revision 2, and the slot expects 3 next.
    revision_seen_ = 2;
    change("[ScanEngine]\nIdleTimeLimit = 2m\n");

    EXPECT_EQ(signalled_, (std::vector<apps_t>{{ox::APP_SCAN_ENGINE}, {ox::APP_SCAN_ENGINE}}));
    EXPECT_EQ(store_.revision(ox::APP_SCAN_ENGINE), 3);
    EXPECT_EQ(store_.revision(ox::APP_FILE_CHECK), 1);
    EXPECT_EQ(store_.active()->bundle().se().idle_time_limit(), 120000u);
}

// Writing out the FileCheck default changes only the master. Reordering the endpoints and
// respelling "b" as "B" changes nothing active, so no signal is sent and no revision moves.
TEST_F(ConfigStoreTest, TextThatLeavesTheActiveSetEqualMovesNoRevision)
{
    start("[ClamD.Endpoint.a]\nReadTimeout = 5s\n[ClamD.Endpoint.b]\nReadTimeout = 6s\n");
    // The FileCheck default, written out; the endpoints reordered and respelled.
    store_.stage(ini_tree(root_section() + "[FileCheck]\nIdleTimeLimit = 30s\n"
                          + "[ClamD.Endpoint.B]\nReadTimeout = 6s\n[ClamD.Endpoint.a]\nReadTimeout = 5s\n"),
                 false);
    EXPECT_EQ(store_.master_changes(), apps_t{ox::APP_FILE_CHECK});
    EXPECT_TRUE(store_.active_changes().empty());
    EXPECT_TRUE(store_.installation_changes().empty());
    store_.commit();
    EXPECT_TRUE(signalled_.empty());
    EXPECT_EQ(store_.revision(ox::APP_FILE_CHECK), 1);
    EXPECT_TRUE(store_.master()->bundle().has_fcheck());
}

// A refused AppConfig must leave no staging set and no journal. Once the extension is present, the
// same config stages.
TEST_F(ConfigStoreTest, AppConfigWithoutItsConfigurationStagesNothing)
{
    start();
    ox::AppConfig config;
    config.set_app(ox::APP_SCAN_ENGINE);
    try {
        store_.stage_app_config(config, false);
        ADD_FAILURE();
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_INVALID_ARGUMENT));
        EXPECT_EQ(std::string(error.what()).rfind("AppConfig", 0), 0u);
    }
    EXPECT_EQ(store_.staging_master(), nullptr);
    EXPECT_EQ(store_.journal(), nullptr);

    config.MutableExtension(ox::se_config)->set_idle_time_limit(60000);
    store_.stage_app_config(config, false);
    EXPECT_EQ(store_.master_changes(), apps_t{ox::APP_SCAN_ENGINE});
}

// A TempDir that does not exist makes the build throw. The staging is dropped, and the very same
// active object and its revision remain.
TEST_F(ConfigStoreTest, FailedBuildRollsBackAndKeepsTheCommittedState)
{
    start();
    const cf_config_set_t* active = store_.active();
    EXPECT_ANY_THROW(store_.stage_sections(ini_tree("[Root]\nTempDir = " + tree_.path("nowhere") + "\n"),
                                           false));
    EXPECT_EQ(store_.staging_master(), nullptr);
    EXPECT_EQ(store_.active(), active);
    EXPECT_EQ(store_.revision(ox::APP_VADODOR), 1);
}

// The journal is held by pointer, so it stays readable after rollback. The rolled-back stage with
// the flag set left the defaults from start(), which used false and log to stderr; committing a
// stage with true gives syslog.
TEST_F(ConfigStoreTest, RollbackKeepsTheJournalReadableAndDefaultsFollowTheFlag)
{
    start();
    store_.stage_sections(ini_tree("[FileCheck]\nNoSuchOption = 1\n"), true);
    const auto journal = store_.journal();
    store_.rollback();
    EXPECT_EQ(store_.staging_active(), nullptr);
    EXPECT_EQ(entry_kind(*journal, "FileCheck.NoSuchOption"), cf_journal_kind_t::unknown_option);
    EXPECT_EQ(store_.defaults()->bundle().root().log().type(), ox::Log::STDERR);

    store_.stage(ini_tree(root_section()), true);
    store_.commit();
    EXPECT_EQ(store_.defaults()->bundle().root().log().type(), ox::Log::SYSLOG);
}

TEST_F(ConfigStoreTest, AnOptionHoldingBothAListAndATreeIsRefused)
{
    start();
    // The file would get the tree as a section of its own.
    cf_lex_map_t sections;
    // The same value is made both a list and a tree, and it must be journalled as invalid.
    cf_lex_value_t& option = sections.get("FileCheck").make_map().get("MaxCacheSize");
    option.make_list() = {"4096"};
    option.make_map().get("Root").make_list() = {"x"};
    store_.stage_sections(sections, false);
    EXPECT_EQ(entry_kind(*store_.journal(), "FileCheck.MaxCacheSize"), cf_journal_kind_t::invalid);
    store_.rollback();
}

} // namespace
