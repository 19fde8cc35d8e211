// The build pass over whole sets: order, presence of every component, journal
// keys, and the same result from the same master.

#include <algorithm>

#include <boost/filesystem/exception.hpp>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "cf_config_bundle.pb.h"
#include "tests/common/log_capture.h"
#include "tests/config/root_tree.h"
#include "vadodor/config/build_active_set.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/journal.h"

namespace {

// Each test builds an active set from master_, whose Root directories point into tree_. The build
// records its notes in journal_, which the tests then inspect.
class BuildPass : public testing::Test
{
protected:
    BuildPass() { tree_.fill(*master_.bundle().mutable_root()); }

    // daemonized selects the syslog logging checked by DaemonizedComponentsLogThroughRootsSyslog.
    // The default builds as for a foreground run.
    std::shared_ptr<cf_config_set_t> build(bool daemonized = false)
    {
        return cf_build_active_set(master_, daemonized, journal_);
    }
    // Counts the bundle fields that reflection reports as set, that is, the components present in
    // the set.
    std::size_t present(const cf_config_set_t& set) const
    {
        std::vector<const google::protobuf::FieldDescriptor*> fields;
        set.bundle().GetReflection()->ListFields(set.bundle(), &fields);
        return fields.size();
    }

    root_tree_t tree_;
    cf_config_set_t master_;
    cf_journal_t journal_;
};

TEST_F(BuildPass, EmptySetGivesEveryComponentWithoutErrors)
{
    // This copy lets the test show that building leaves the master untouched.
    const cf::ConfigBundle before = master_.bundle();
    const auto active = build();

    // The master has only Root filled in, yet the built bundle has 26 fields set, because the
    // build adds every missing component.
    EXPECT_EQ(present(*active), 26u);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(master_.bundle(), before));
    EXPECT_FALSE(journal_.has_errors());
    // The only entry of an empty configuration: the worker count the host gave.
    ASSERT_EQ(journal_.entries().size(), 1u);
    EXPECT_EQ(journal_.entries().begin()->first, "ScanEngine.MaxForks");
    // The built bundle has all of its required fields set.
    EXPECT_TRUE(active->bundle().IsInitialized());
    EXPECT_EQ(active->bundle().root().log().type(), ox::Log::STDERR);
    EXPECT_EQ(active->bundle().fcheck().idle_time_limit(), 30000u);
    // The NetCheck socket is resolved under the tree's run directory.
    EXPECT_EQ(active->bundle().ncheck().actual_socket(), tree_.path("run/.orvex.ncheck"));
    EXPECT_EQ(active->bundle().hqagent().managed_sections().item_size(), 11);
}

TEST_F(BuildPass, ComponentsTheMasterLacksArePresentWithTheirDefaults)
{
    // Only FileCheck is given. Other components, such as HttpD and Antispam, must still appear
    // with their defaults, while FileCheck keeps its 60000.
    master_.bundle().mutable_fcheck()->set_idle_time_limit(60000);
    const auto active = build();
    EXPECT_EQ(present(*active), 26u);
    EXPECT_TRUE(active->bundle().has_httpd());
    EXPECT_EQ(active->bundle().antispam().idle_time_limit(), 3600000u);
    EXPECT_EQ(active->bundle().fcheck().idle_time_limit(), 60000u);
}

TEST_F(BuildPass, DaemonizedComponentsLogThroughRootsSyslog)
{
    // When daemonized, Root switches to syslog, and the ScanEngine's actual log follows it with
    // its own ident.
    const auto active = build(true);
    const ox::Log& root_log = active->bundle().root().log();
    EXPECT_EQ(root_log.type(), ox::Log::SYSLOG);
    EXPECT_EQ(root_log.ident(), "orvex-configd");
    const ox::Log& se_log = active->bundle().se().actual_log();
    EXPECT_EQ(se_log.type(), ox::Log::SYSLOG);
    EXPECT_EQ(se_log.facility(), ox::Log::DAEMON);
    EXPECT_EQ(se_log.ident(), "orvex-se");
}

TEST_F(BuildPass, ScanEngineIsCompletedBeforeTheStepsThatReadIt)
{
    // The FileCheck and NetCheck values depend on ScanEngine's max_forks. A max_forks of 0 is
    // expected to reach NetCheck as 1, and FileCheck's queue size is then expected to be 128.
    master_.bundle().mutable_se()->set_max_forks(100);
    auto active = build();
    EXPECT_EQ(active->bundle().fcheck().se_queue_size(), 400u);
    EXPECT_EQ(active->bundle().ncheck().se_max_forks(), 100u);

    master_.bundle().mutable_se()->set_max_forks(0);
    active = build();
    EXPECT_EQ(active->bundle().ncheck().se_max_forks(), 1u);
    EXPECT_EQ(active->bundle().fcheck().se_queue_size(), 128u);
}

TEST_F(BuildPass, ReplacedValuesAreJournalledUnderTheirSections)
{
    // Root's AUTO and ScanEngine's 5000 ms idle time are both replaced. The max_forks of 2
    // produces no "Warning: " line.
    master_.bundle().mutable_root()->mutable_log()->set_type(ox::Log::AUTO);
    master_.bundle().mutable_se()->set_idle_time_limit(5000);
    master_.bundle().mutable_se()->set_max_forks(2);
    // Kept: Root logs to standard error itself.
    master_.bundle().mutable_fcheck()->mutable_log()->set_type(ox::Log::STDERR);
    build();

    // The capture must exist before journal_.log() runs, so that the printed lines are caught.
    log_capture_t capture;
    journal_.log();
    std::vector<std::string> warnings;
    std::ranges::copy_if(capture.lines(), std::back_inserter(warnings),
                         [](const std::string& line) { return line.starts_with("Warning: "); });
    // Only these two warnings are expected, Root before ScanEngine.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Warning: Root.Log: The value \"Auto\" is invalid, replaced by "
                  "\"Stderr:ShowTimestamp\"",
                  "Warning: ScanEngine.IdleTimeLimit: The value \"5s\" is invalid, replaced by "
                  "\"10s\""}));
}

TEST_F(BuildPass, SameMasterGivesEqualSets)
{
    // A few non-default values, including Root's AUTO log type, go through two daemonized builds
    // that must give equal bundles.
    master_.bundle().mutable_root()->mutable_log()->set_type(ox::Log::AUTO);
    master_.bundle().mutable_ncheck()->set_local_scan_preference(0.5F);
    master_.bundle().mutable_nss()->set_archive_max_level(100);
    const auto first = build(true);
    const auto second = build(true);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(first->bundle(),
                                                                   second->bundle()));
    // Nothing run-time piles up when the built set goes through the pass again.
    EXPECT_EQ(first->bundle().hqagent().managed_sections().item_size(), 11);
}

TEST_F(BuildPass, MissingTemporaryDirectoryFailsThePass)
{
    // A temp dir that does not exist makes the whole build throw.
    master_.bundle().mutable_root()->set_temp_dir(tree_.path("missing"));
    EXPECT_THROW(build(), boost::filesystem::filesystem_error);
    // After the throw, the journal's full name adds no section prefix.
    EXPECT_EQ(journal_.full_name(""), "");
}

} // namespace
