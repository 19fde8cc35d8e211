// The configuration journal: keys, texts, codes, replacement rules and readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/system/error_code.hpp>

#include "common/error.h"
#include "common/lex_map.h"
#include "tests/common/log_capture.h"
#include "setopt_result.pb.h"
#include "vadodor/config/journal.h"

namespace {

// A journal inside section Root, as the readers of the Root section leave it.
class JournalTest : public testing::Test
{
protected:
    // Every test starts inside section Root, so full names begin with Root.
    JournalTest() { journal_.push_section("Root"); }

    // Expects exactly one entry and returns the first in key order.
    const cf_journal_entry_t& only_entry() const
    {
        EXPECT_EQ(journal_.entries().size(), 1u);
        return journal_.entries().begin()->second;
    }

    cf_journal_t journal_;
};

// log_level becomes LogLevel in both the map key and the entry's name. An invalid value has code
// 68 and counts as an error.
TEST_F(JournalTest, InvalidValueIsKeyedByCamelCaseNameAndIsAnError)
{
    journal_.add_invalid("log_level", "Trace");
    const auto& entry = only_entry();
    EXPECT_EQ(journal_.entries().begin()->first, "Root.LogLevel");
    EXPECT_EQ(entry.name, "Root.LogLevel");
    EXPECT_EQ(cf_journal_entry_text(entry), "The value \"Trace\" is invalid, ignored");
    EXPECT_EQ(cf_journal_entry_code(entry).value(), 68);
    EXPECT_TRUE(journal_.has_errors());
}

TEST_F(JournalTest, TextAndCodeOfEveryKind)
{
    struct expected_t
    {
        std::string text;
        int code;
    };
    // Checks the single entry, then resets the journal and re-enters Root, so each kind is tested
    // on its own.
    const auto check = [&](const expected_t& expected) {
        const auto& entry = only_entry();
        EXPECT_EQ(cf_journal_entry_text(entry), expected.text);
        EXPECT_EQ(cf_journal_entry_code(entry).value(), expected.code);
        journal_ = cf_journal_t();
        journal_.push_section("Root");
    };
    journal_.add_ok("a");
    check({"OK", 0});
    journal_.add_auto_value("a", "4");
    check({"Using auto value \"4\"", 0});
    journal_.add_last_value("a", "8");
    check({"Only the last value \"8\" from list used", 70});
    journal_.add_replaced("a", "x", "y");
    check({"The value \"x\" is invalid, replaced by \"y\"", 68});
    // A clamped value reads like a replacement: 0 is replaced by the limit 1, with code 68.
    journal_.add_clamped("a", "0", "1", "1", "");
    check({"The value \"0\" is invalid, replaced by \"1\"", 68});
    journal_.add_invalid_tag("t_1");
    check({"Tag \"t_1\" is invalid", 71});
    // An unknown option and an unknown section share their text but differ in code, 66 and 67.
    journal_.add_unknown_option("a");
    check({"Unknown option or section", 66});
    journal_.add_unknown_section("Nowhere");
    check({"Unknown option or section", 67});
    // A file error's code comes from the error code passed in, here EC_OK, so it is 0.
    journal_.add_file_error("list_file", "/l", cf_make_error_code(ox::EC_OK));
    check({"Cannot use file \"/l\", " + cf_make_error_code(ox::EC_OK).message(), 0});

    // A kind outside the enumeration gives an empty text and code 125.
    cf_journal_entry_t strange;
    strange.kind = static_cast<cf_journal_kind_t>(42);
    EXPECT_EQ(cf_journal_entry_text(strange), "");
    EXPECT_EQ(cf_journal_entry_code(strange).value(), 125);
}

TEST_F(JournalTest, OkAndUnknownOptionNeverOverwriteOthersDo)
{
    // invalid is recorded first; add_ok and add_unknown_option for the same key leave it in place.
    journal_.add_invalid("log_level", "Trace");
    journal_.add_ok("LogLevel");
    journal_.add_unknown_option("log_level");
    EXPECT_EQ(only_entry().kind, cf_journal_kind_t::invalid);

    // Both clamped and last_value overwrite the entry. The last_value entry no longer carries the
    // clamped limit or replacement.
    journal_.add_clamped("log_level", "0", "1", "1", "5");
    // LOG_LEVEL maps to the same key, Root.LogLevel.
    journal_.add_last_value("LOG_LEVEL", "9");
    const auto& entry = only_entry();
    EXPECT_EQ(entry.kind, cf_journal_kind_t::last_value);
    // The key keeps its first spelling; the name is the last adder's.
    EXPECT_EQ(journal_.entries().begin()->first, "Root.LogLevel");
    EXPECT_EQ(entry.name, "Root.LOGLEVEL");
    EXPECT_FALSE(entry.replacement);
    EXPECT_FALSE(entry.lower_limit);

    // An auto value that stands in for a refused value leaves the refusal.
    journal_.add_auto_value("log_level", "4");
    EXPECT_EQ(only_entry().kind, cf_journal_kind_t::last_value);

    // The same option reached through a differently written section is the same key.
    journal_.pop_section();
    // Only the case differs here, and the option still lands on the single Root.LogLevel entry.
    journal_.push_section("root");
    journal_.add_invalid("log_level", "x");
    EXPECT_EQ(only_entry().kind, cf_journal_kind_t::invalid);
}

TEST_F(JournalTest, FullNamesNestAndFileErrorsNameTheFile)
{
    // Full names join the pushed sections with dots.
    journal_.push_section("Proxy");
    EXPECT_EQ(journal_.full_name("UserName"), "Root.Proxy.UserName");
    // The entry is named after the section that was current when it was added, so popping Proxy
    // afterwards keeps Proxy in its name. The file path is appended in parentheses and stored as
    // the value.
    journal_.add_file_error("list_file", "/etc/l",
                            boost::system::errc::make_error_code(boost::system::errc::permission_denied));
    journal_.pop_section();
    EXPECT_EQ(journal_.full_name(""), "Root");
    const auto& entry = only_entry();
    EXPECT_EQ(entry.name, "Root.Proxy.ListFile (/etc/l)");
    EXPECT_EQ(*entry.value, "/etc/l");

    // The permission_denied system error becomes EC_PERMISSION_DENIED in the result item.
    ox::SetOptionResult result;
    journal_.to_set_option_result(result);
    ASSERT_EQ(result.item_size(), 1);
    EXPECT_EQ(result.item(0).option(), "Root.Proxy.ListFile (/etc/l)");
    EXPECT_EQ(result.item(0).result(), ox::EC_PERMISSION_DENIED);
}

TEST_F(JournalTest, UnknownSectionsThatWerePushedAreKnown)
{
    // ROOT and scanengine match top-level sections pushed earlier, ignoring case and underscores.
    // Sub was pushed only under Scan_Engine and is still recorded as unknown.
    journal_.pop_section();
    journal_.push_section("Scan_Engine");
    journal_.push_section("Sub");
    journal_.pop_section();
    journal_.pop_section();
    journal_.add_unknown_section("ROOT");
    journal_.add_unknown_section("scanengine");
    journal_.add_unknown_section("Sub");
    EXPECT_EQ(journal_.entries().size(), 1u);
    EXPECT_EQ(journal_.entries().begin()->second.name, "Sub");
}

// Items are appended after what the result already holds, in key order (AOption, BOption, C)
// rather than in the order they were added. OK and auto entries get items too, and only the limits
// that are set are filled.
TEST_F(JournalTest, ResultItemsInKeyOrderWithLimitsAndOkEntries)
{
    journal_.add_ok("b_option");
    journal_.add_clamped("a_option", "0", "1", "1", "");
    journal_.add_auto_value("c", "x");
    ox::SetOptionResult result;
    result.add_item()->set_option("kept");
    journal_.to_set_option_result(result);
    ASSERT_EQ(result.item_size(), 4);
    EXPECT_EQ(result.item(0).option(), "kept");
    EXPECT_EQ(result.item(1).option(), "Root.AOption");
    EXPECT_EQ(result.item(1).result(), ox::EC_INVALID_OPTION_VALUE);
    EXPECT_EQ(result.item(1).lower_limit(), "1");
    EXPECT_FALSE(result.item(1).has_upper_limit());
    EXPECT_EQ(result.item(2).option(), "Root.BOption");
    EXPECT_EQ(result.item(2).result(), ox::EC_OK);
    EXPECT_EQ(result.item(3).option(), "Root.C");
}

// log writes the error at Warning and the auto value at Info, in key order, and the OK entry
// writes no line. dump writes only errors, at Debug, as the prefix plus the error code's message.
TEST_F(JournalTest, LogWritesErrorsAtWarningAndNotesAtInfo)
{
    log_capture_t log;
    journal_.add_auto_value("max_forks", "4");
    journal_.add_ok("log");
    EXPECT_FALSE(journal_.has_errors());
    journal_.add_invalid("log_level", "Trace");
    journal_.log();
    journal_.dump("Supervisor: Patch error: ");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Warning: Root.LogLevel: The value \"Trace\" is invalid, ignored",
                               "Info: Root.MaxForks: Using auto value \"4\"",
                               "Debug: Supervisor: Patch error: Root.LogLevel: "
                                   + cf_make_error_code(ox::EC_INVALID_OPTION_VALUE).message(),
                           }));
}

// An option name comes from whoever sent the change: its lines forge none.
TEST_F(JournalTest, LinesShowOptionNamesEscapedAndCut)
{
    // The newline and ESC must come out escaped, and the 70000-character name must be cut so every
    // line stays under 400 characters. The two entries give two log lines and two dump lines.
    log_capture_t log;
    journal_.add_unknown_option("Foo\nForged line\x1b[31m");
    journal_.add_unknown_option(std::string(70000, 'L'));
    journal_.log();
    journal_.dump("Supervisor: Patch error: ");
    ASSERT_EQ(log.lines().size(), 4u);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
        EXPECT_LT(line.size(), 400u);
    }
    // The third captured line is dump's first, for the escaped name.
    EXPECT_NE(log.lines()[2].find("Patch error: Root.Foo\\nForged line\\033[31m: "), std::string::npos)
        << log.lines()[2];
}

TEST_F(JournalTest, SelectAndSectionJournal)
{
    journal_.add_invalid("log_level", "Trace");
    journal_.add_invalid("other", "x");
    journal_.pop_section();
    journal_.add_unknown_section("Nowhere");

    // Tree names match entries ignoring case and underscores: root.log_level selects Root.LogLevel
    // and Nowhere selects the unknown section. Root.Other is in no tree and is left out.
    cf_lex_map_t tree;
    tree.get("root").make_map().get("log_level").make_list() = {"Trace"};
    tree.get("Nowhere");
    const auto selected = journal_.select(tree);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : selected->entries())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Nowhere", "Root.LogLevel"}));

    // Root.Log is a different option from LogLevel, so nothing is selected.
    cf_lex_map_t unrelated;
    unrelated.get("Root").make_map().get("Log").make_list();
    EXPECT_TRUE(journal_.select(unrelated)->entries().empty());

    // Root finds its two entries, while lower-case root finds none.
    EXPECT_EQ(journal_.section_journal("Root")->entries().size(), 2u);
    EXPECT_TRUE(journal_.section_journal("root")->entries().empty());
}

} // namespace
