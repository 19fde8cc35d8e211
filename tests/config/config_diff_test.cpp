// Configuration equality and differences: keyed lists as maps by tag, presence,
// run-time fields, and the difference tree read as a patch.
#include <gtest/gtest.h>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "config_test_util.h"
#include "vadodor/config/config_diff.h"
#include "vadodor/config/config_eq.h"

namespace {

// Two ClamD endpoints, tagged alpha and beta_1, serve as the baseline for several tests.
const char* const two_endpoints = "[ClamD]\nStart = yes\n"
                                  "[ClamD.Endpoint.alpha]\nReadTimeout = 1s\n"
                                  "[ClamD.Endpoint.beta_1]\nReadTimeout = 2s\n";

// Parses INI text into a set; the parse journal is discarded.
cf_config_set_ptr set_of(const std::string& text)
{
    cf_journal_t journal;
    return ini_set(text, journal);
}

TEST(ConfigEq, KeyedListsIgnoreOrderAndTagSpelling)
{
    const auto a = set_of(two_endpoints);
    // The same endpoints in reverse order, spelled BETA1 and Alpha. Tags still match despite the
    // different case and the missing underscore.
    const auto reordered = set_of("[ClamD]\nStart = yes\n"
                                  "[ClamD.Endpoint.BETA1]\nReadTimeout = 2s\n"
                                  "[ClamD.Endpoint.Alpha]\nReadTimeout = 1s\n");
    config_eq_t eq;
    EXPECT_TRUE(eq.equal(a->bundle(), reordered->bundle()));
    EXPECT_TRUE(cf_bundle_changed_apps(*a, *reordered).empty());

    const auto changed = set_of("[ClamD]\nStart = yes\n"
                                "[ClamD.Endpoint.alpha]\nReadTimeout = 1s\n"
                                "[ClamD.Endpoint.beta_1]\nReadTimeout = 3s\n");
    EXPECT_FALSE(eq.equal(a->bundle(), changed->bundle()));
    // gamma replaces beta_1 with the same options, so a differing tag alone makes the sets
    // unequal.
    const auto duplicate_tag = set_of("[ClamD]\nStart = yes\n"
                                      "[ClamD.Endpoint.alpha]\nReadTimeout = 1s\n"
                                      "[ClamD.Endpoint.gamma]\nReadTimeout = 2s\n");
    EXPECT_FALSE(eq.equal(a->bundle(), duplicate_tag->bundle()));
}

TEST(ConfigEq, PresenceAndRunTimeFieldsCount)
{
    const auto a = set_of("[ClamD]\n[FileCheck]\n");
    // b differs from a by a run-time field, FileCheck's actual_log, and by a ScanEngine section
    // that is merely present.
    auto b = std::make_shared<cf_config_set_t>(*a);
    b->bundle().mutable_fcheck()->mutable_actual_log()->set_type(ox::Log::STDERR);
    b->bundle().mutable_se();
    // Both count as changes, and the apps are expected in this order.
    EXPECT_EQ(cf_bundle_changed_apps(*a, *b),
              (std::vector<ox::Application>{ox::APP_SCAN_ENGINE, ox::APP_FILE_CHECK}));
    // Dropping ClamD adds it to the changed apps.
    EXPECT_EQ(cf_bundle_changed_apps(*b, *set_of("[FileCheck]\n")),
              (std::vector<ox::Application>{ox::APP_SCAN_ENGINE, ox::APP_FILE_CHECK, ox::APP_CLAMD}));

    // An empty configuration has no options to write: only FileCheck differs as text.
    cf_lex_map_t diff = cf_bundle_diff(*a, *b);
    EXPECT_EQ(diff.keys(), std::vector<std::string>{"FileCheck"});
    EXPECT_EQ(diff.find("FileCheck")->map()->keys(), std::vector<std::string>{"ActualLog"});
}

// Otherwise a NaN would count as a change at every reload: a new revision, a
// SIGHUP and a rewritten line each time.
TEST(ConfigEq, NaNIsTheSameSettingAsNaN)
{
    // Two spellings of NaN must compare as the same setting.
    const auto nan = set_of("[RedIdovo]\nLocalScanPreference = nan\n");
    const auto again = set_of("[RedIdovo]\nLocalScanPreference = -nan\n");
    EXPECT_TRUE(cf_bundle_changed_apps(*nan, *again).empty());
    EXPECT_TRUE(cf_bundle_diff(*nan, *again).empty());

    const auto number = set_of("[RedIdovo]\nLocalScanPreference = 0.5\n");
    // NaN against a number is a change for NET_CHECK alone.
    EXPECT_EQ(cf_bundle_changed_apps(*nan, *number), std::vector<ox::Application>{ox::APP_NET_CHECK});
    // The diff carries the new value, here nan.
    EXPECT_EQ(cf_bundle_diff(*number, *nan), ini_tree("[RedIdovo]\nLocalScanPreference = nan\n"));
}

TEST(ConfigDiff, ChangedElementOptionIsTheOnlyDifference)
{
    const auto old_set = set_of(two_endpoints);
    const auto new_set = set_of("[ClamD]\nStart = yes\n"
                                "[ClamD.Endpoint.beta_1]\nReadTimeout = 2s\n"
                                "[ClamD.Endpoint.alpha]\nReadTimeout = 9s\n");
    // Reordering alone contributes nothing; only alpha's changed ReadTimeout appears.
    EXPECT_EQ(cf_bundle_diff(*old_set, *new_set), ini_tree("[ClamD.Endpoint.alpha]\nReadTimeout = 9s\n"));
}

TEST(ConfigDiff, RemovedOptionsAndElementsAreNilAddedOnesWhole)
{
    const auto old_set = set_of("[ClamD]\nStart = yes\nLogLevel = Info\n"
                                "[ClamD.Endpoint.alpha]\nReadTimeout = 1s\n"
                                "[Root]\nLogLevel = Debug\n");
    const auto new_set = set_of("[ClamD]\nLogLevel = Error\n"
                                "[ClamD.Endpoint.gamma]\nReadTimeout = 3s\nScanTimeout = 4s\n"
                                "[FileCheck]\nIdleTimeLimit = 1m\n");
    // Options and elements found only in old_set appear as bare keys without a value. New options
    // carry their value list, and a new element comes whole with all its options.
    cf_lex_map_t expected;
    auto& clamd = expected.get("ClamD").make_map();
    clamd.get("LogLevel").make_list() = {"Error"};
    // Calling get() alone creates the valueless entry that marks a removed option.
    clamd.get("Start");
    auto& endpoints = clamd.get("Endpoint").make_map();
    endpoints.get("alpha");
    auto& gamma = endpoints.get("gamma").make_map();
    gamma.get("ReadTimeout").make_list() = {"3s"};
    gamma.get("ScanTimeout").make_list() = {"4s"};
    expected.get("Root").make_map().get("LogLevel");
    expected.get("FileCheck").make_map().get("IdleTimeLimit").make_list() = {"1m"};

    const cf_lex_map_t diff = cf_bundle_diff(*old_set, *new_set);
    // Sections in bundle order, options in field order.
    EXPECT_EQ(diff.keys(), (std::vector<std::string>{"Root", "FileCheck", "ClamD"}));
    for (const std::string& section : diff.keys())
        EXPECT_EQ(*diff.find(section), *expected.find(section)) << section;
    // A set compared with itself gives an empty diff.
    EXPECT_TRUE(cf_bundle_diff(*new_set, *new_set).empty());
}

} // namespace
