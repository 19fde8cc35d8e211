// Configuration sets from option trees and AppConfig patches: names, keyed
// elements, nil semantics, the journal's entries and the component tables.
#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/system/system_error.hpp>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "config_test_util.h"
#include "vadodor/config/bundle_lex.h"

namespace {

using kind = cf_journal_kind_t;

// Each of the three spellings must set the same option. "40s" becomes 40000, and the journal files
// the single entry under the canonical name, not the spelling that was written.
TEST(ConfigSetFromLex, OptionNamesMatchIgnoringCaseAndUnderscores)
{
    for (const char* key : {"IdleTimeLimit", "idle_time_limit", "IDLETIMELIMIT"}) {
        cf_journal_t journal;
        const auto set = ini_set(std::string("[FileCheck]\n") + key + " = 40s\n", journal);
        EXPECT_EQ(set->bundle().fcheck().idle_time_limit(), 40000u) << key;
        EXPECT_EQ(entry_kind(journal, "FileCheck.IdleTimeLimit"), kind::ok) << key;
        EXPECT_EQ(journal.entries().size(), 1u) << key;
    }
}

// ActualLog is a run-time field, so a file cannot set it, and it is journalled like an unknown
// key. The journal shows "NoSuch_thing" as "NoSuchThing". The section is still present even though
// every option in it was refused.
TEST(ConfigSetFromLex, RunTimeFieldsAndUnknownKeysAreUnknownOptions)
{
    cf_journal_t journal;
    const auto set = ini_set("[FileCheck]\nActualLog = Stderr\nNoSuch_thing = 1\n", journal);
    EXPECT_FALSE(set->bundle().fcheck().has_actual_log());
    EXPECT_EQ(entry_kind(journal, "FileCheck.ActualLog"), kind::unknown_option);
    EXPECT_EQ(entry_kind(journal, "FileCheck.NoSuchThing"), kind::unknown_option);
    EXPECT_TRUE(set->bundle().has_fcheck());
}

// "[clamd]" matches ClamD with no journal entry at all. "Clam_X" is journalled under the spelling
// that was written, and only ClamD counts as a present component.
TEST(ConfigSetFromLex, SectionNamesMatchLooselyAndUnknownSectionsAreJournalled)
{
    cf_journal_t journal;
    const auto set = ini_set("[clamd]\nStart = yes\n[Clam_X]\nA = 1\n", journal);
    EXPECT_TRUE(set->bundle().clamd().start());
    EXPECT_FALSE(entry_kind(journal, "clamd").has_value());
    EXPECT_EQ(entry_kind(journal, "Clam_X"), kind::unknown_section);
    EXPECT_EQ(cf_bundle_apps(*set), std::vector<ox::Application>{ox::APP_CLAMD});
}

// A lex patch applied over an existing set: the element with tag "LOCAL" in the patch matches
// "local" and keeps that stored spelling. It keeps read_timeout and gains scan_timeout, while the
// journal entry uses the patch's spelling.
TEST(ConfigSetFromLex, KeyedElementIsFoundByTagIgnoringCaseAndKeepsItsSpelling)
{
    cf_journal_t journal;
    const auto first = ini_set("[ClamD.Endpoint.local]\nReadTimeout = 5s\n", journal);
    cf_lex_map_t patch;
    patch.get("ClamD").make_map().get("Endpoint").make_map().get("LOCAL").make_map().get(
        "ScanTimeout").make_list() = {"7s"};
    const auto second = cf_make_config_set(*first, patch, journal);

    const auto& items = second->bundle().clamd().endpoint().item();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].tag(), "local");
    EXPECT_EQ(items[0].read_timeout(), 5000u);
    EXPECT_EQ(items[0].scan_timeout(), 7000u);
    EXPECT_EQ(entry_kind(journal, "ClamD.Endpoint.LOCAL.ScanTimeout"), kind::ok);
    // The base set is never changed.
    EXPECT_FALSE(first->bundle().clamd().endpoint().item(0).has_scan_timeout());
}

// Both tags are refused: "my-host" because of its hyphen, and the second because it holds a
// bracket and a newline. No element is created. The entry carries the text and error code that the
// test reads back, and it counts as an error.
TEST(ConfigSetFromLex, TagsOutsideThePatternAreRefused)
{
    cf_lex_map_t tree;
    auto& endpoints = tree.get("ClamD").make_map().get("Endpoint").make_map();
    endpoints.get("my-host").make_map().get("ReadTimeout").make_list() = {"5s"};
    endpoints.get("bad]\nExePath").make_map();
    cf_journal_t journal;
    const auto set = cf_make_config_set(tree, journal);

    EXPECT_EQ(set->bundle().clamd().endpoint().item_size(), 0);
    const auto entry = journal.entries().find("ClamD.Endpoint.my-host");
    ASSERT_NE(entry, journal.entries().end());
    EXPECT_EQ(entry->second.kind, kind::invalid_tag);
    EXPECT_EQ(cf_journal_entry_text(entry->second), "Tag \"my-host\" is invalid");
    EXPECT_EQ(cf_journal_entry_code(entry->second).value(), ox::EC_INVALID_TAG);
    EXPECT_TRUE(journal.has_errors());
}

// The patch holds only nil values. Start is cleared while LogLevel, which the patch leaves out,
// stays. "A" removes element "a", and the nil FileCheck section clears its options but leaves the
// section present.
TEST(ConfigSetFromLex, NilRemovesTaggedElementsAndClearsOptionsAndSections)
{
    cf_journal_t journal;
    const auto base = ini_set("[ClamD]\nStart = yes\nLogLevel = Debug\n"
                              "[ClamD.Endpoint.a]\nReadTimeout = 1s\n"
                              "[ClamD.Endpoint.b]\nReadTimeout = 2s\n"
                              "[ClamD.Endpoint.c]\nReadTimeout = 3s\n"
                              "[FileCheck]\nIdleTimeLimit = 1m\n",
                              journal);
    cf_lex_map_t patch;
    auto& clamd = patch.get("ClamD").make_map();
    clamd.get("Start");
    clamd.get("Endpoint").make_map().get("A");
    patch.get("FileCheck");
    const auto set = cf_make_config_set(*base, patch, journal);

    const auto& config = set->bundle().clamd();
    EXPECT_FALSE(config.has_start());
    EXPECT_TRUE(config.has_log_level());
    ASSERT_EQ(config.endpoint().item_size(), 2);
    // The last element takes the place of a removed one.
    EXPECT_EQ(config.endpoint().item(0).tag(), "c");
    EXPECT_EQ(config.endpoint().item(1).tag(), "b");
    EXPECT_TRUE(set->bundle().has_fcheck());
    EXPECT_FALSE(set->bundle().fcheck().has_idle_time_limit());
}

// Each value has the wrong shape for its key. A list where the keyed list expects a tree is an
// unknown option. A tree where a value is expected, a value that does not parse, and a whole
// section given as a list are each invalid.
TEST(ConfigSetFromLex, MisshapenValuesAreJournalledAndChangeNothing)
{
    cf_lex_map_t tree;
    auto& clamd = tree.get("ClamD").make_map();
    clamd.get("Endpoint").make_list() = {"x"};
    clamd.get("ReadTimeout").make_map().get("X").make_list() = {"1"};
    clamd.get("StreamMaxLength").make_list() = {"nonsense"};
    tree.get("FileCheck").make_list() = {"v"};
    cf_journal_t journal;
    const auto set = cf_make_config_set(tree, journal);

    EXPECT_FALSE(set->bundle().clamd().has_endpoint());
    EXPECT_FALSE(set->bundle().clamd().has_read_timeout());
    EXPECT_EQ(entry_kind(journal, "ClamD.Endpoint"), kind::unknown_option);
    EXPECT_EQ(entry_kind(journal, "ClamD.ReadTimeout"), kind::invalid);
    EXPECT_EQ(entry_kind(journal, "ClamD.StreamMaxLength"), kind::invalid);
    EXPECT_EQ(entry_kind(journal, "FileCheck"), kind::invalid);
    EXPECT_TRUE(set->bundle().has_fcheck());
}

// An option written directly under a keyed list's section is refused with its
// value in the journal's text, which is logged: a secret, or what may be one,
// shows as "***".
TEST(ConfigSetFromLex, ValuesMisplacedUnderAKeyedListShowNoSecret)
{
    cf_journal_t journal;
    ini_set("[LookupD.Ad]\nPassword = hunter2\nBind_Secret = hunter3\nHost = dc1\n", journal);
    // A missing entry yields an empty string, so the expectation fails with a mismatch and not on
    // an end iterator.
    auto text = [&](const std::string& name) {
        const auto entry = journal.entries().find(name);
        return entry == journal.entries().end() ? std::string() : cf_journal_entry_text(entry->second);
    };
    EXPECT_EQ(text("LookupD.Ad.Password"), "The value \"***\" is invalid, ignored");
    EXPECT_EQ(text("LookupD.Ad.Bind_Secret"), "The value \"***\" is invalid, ignored");
    // "Host" does not look like a secret, so its value is shown as written.
    EXPECT_EQ(text("LookupD.Ad.Host"), "The value \"dc1\" is invalid, ignored");
}

// Writing a bundle back to a tree: the run-time actual_log is left out, 10000 is written as "10s",
// and each endpoint item becomes its own ClamD.Endpoint.<tag> section, in order.
TEST(ConfigSetToLex, WritesSetOptionsWithKeyedElementsAndNoRunTimeFields)
{
    cf::ConfigBundle bundle;
    auto* clamd = bundle.mutable_clamd();
    clamd->set_log_level(ox::LOG_LEVEL_INFO);
    clamd->mutable_actual_log()->set_type(ox::Log::STDERR);
    for (const char* tag : {"one", "two"}) {
        auto* item = clamd->mutable_endpoint()->add_item();
        item->set_tag(tag);
        item->set_read_timeout(10000);
    }
    const cf_lex_map_t tree = cf_bundle_to_lex_map(bundle);

    EXPECT_EQ(ini_tree("[ClamD]\nLogLevel = Info\n"
                       "[ClamD.Endpoint.one]\nReadTimeout = 10s\n"
                       "[ClamD.Endpoint.two]\nReadTimeout = 10s\n"),
              tree);
}

// An AppConfig patch replaces every field it sets as a whole. The endpoint list becomes just "z",
// unlike the merge of a lex patch. Start, which is unset in the patch, keeps its base value, and
// the base set keeps both of its items.
TEST(ConfigSetFromAppConfig, PatchReplacesSetFieldsWholeAndDropsRunTimeFields)
{
    cf_journal_t journal;
    const auto base = ini_set("[ClamD]\nStart = yes\nLogLevel = Debug\n"
                              "[ClamD.Endpoint.a]\nReadTimeout = 1s\n"
                              "[ClamD.Endpoint.b]\nReadTimeout = 2s\n",
                              journal);
    ox::AppConfig patch;
    patch.set_app(ox::APP_CLAMD);
    auto* clamd = patch.MutableExtension(ox::clamd_config);
    clamd->set_log_level(ox::LOG_LEVEL_ERROR);
    clamd->mutable_endpoint()->add_item()->set_tag("z");
    clamd->mutable_actual_log()->set_type(ox::Log::STDERR);
    const auto set = cf_make_config_set(*base, patch);

    const auto& config = set->bundle().clamd();
    EXPECT_EQ(config.log_level(), ox::LOG_LEVEL_ERROR);
    EXPECT_TRUE(config.start());
    ASSERT_EQ(config.endpoint().item_size(), 1);
    EXPECT_EQ(config.endpoint().item(0).tag(), "z");
    EXPECT_FALSE(config.has_actual_log());
    EXPECT_EQ(base->bundle().clamd().endpoint().item_size(), 2);
}

// Both patches must be refused: one names its app but lacks that app's extension, and APP_GENERIC
// has no component section. Each must throw system_error with EC_INVALID_ARGUMENT and a message
// that starts with "AppConfig". rfind(..., 0) == 0 is a prefix test.
TEST(ConfigSetFromAppConfig, PatchWithoutItsComponentsConfigurationFails)
{
    const cf_config_set_t base;
    ox::AppConfig without_extension;
    without_extension.set_app(ox::APP_SCAN_ENGINE);
    ox::AppConfig generic;
    generic.set_app(ox::APP_GENERIC);
    for (const ox::AppConfig* patch : {&without_extension, &generic}) {
        try {
            cf_make_config_set(base, *patch);
            ADD_FAILURE() << "accepted app " << patch->app();
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_INVALID_ARGUMENT));
            EXPECT_EQ(std::string(error.what()).rfind("AppConfig", 0), 0u) << error.what();
        }
    }
}

// An empty [ClamD] section still makes ClamD present. The apps come out as VADODOR and then CLAMD
// even though the text lists ClamD first. For the present component, get_config returns a pointer
// into the set's own bundle. An absent one gives a null pointer and an empty tree.
TEST(ConfigSetAccess, ComponentsSectionsAndAppConfigs)
{
    cf_journal_t journal;
    const auto set = ini_set("[ClamD]\n[Root]\nLogLevel = Info\n", journal);
    EXPECT_EQ(cf_bundle_apps(*set), (std::vector<ox::Application>{ox::APP_VADODOR, ox::APP_CLAMD}));
    EXPECT_EQ(cf_bundle_get_config(*set, ox::APP_FILE_CHECK), nullptr);
    EXPECT_EQ(cf_bundle_get_config(*set, ox::APP_CLAMD), &set->bundle().clamd());

    ox::AppConfig config;
    cf_bundle_to_app_config(*set, config, ox::APP_VADODOR);
    EXPECT_EQ(config.app(), ox::APP_VADODOR);
    EXPECT_EQ(config.GetExtension(ox::vadodor_config).log_level(), ox::LOG_LEVEL_INFO);

    cf_lex_map_t tree;
    cf_bundle_config_to_lex(*set, tree, ox::APP_FILE_CHECK);
    EXPECT_TRUE(tree.empty());

    EXPECT_EQ(cf_ini_section_for_app(ox::APP_VADODOR), "Root");
    EXPECT_EQ(cf_ini_section_for_app(ox::APP_FILE_CHECK), "FileCheck");
    // Ids without a section must throw out_of_range, whose message is the function's name.
    for (int id : {99, 300, 400}) {
        try {
            cf_ini_section_for_app(static_cast<ox::Application>(id));
            ADD_FAILURE() << id;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "cf_ini_section_for_app");
        }
    }
}

} // namespace
