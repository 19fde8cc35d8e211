/*
 * Tests logging a lex map tree at a given level. Each list item becomes one line with its dotted
 * key path. Items are quoted without escaping inner quotes, and markers show empty lists, empty
 * maps and nil values. A value holding both a list and a map logs its items first, then its nested
 * keys.
 */
#include "common/lex_map_log.h"

#include <gtest/gtest.h>

#include "common/lex_map.h"
#include "tests/common/recording_log_test.h"

namespace {

using LexMapLog = recording_log_test_t;

TEST_F(LexMapLog, WritesOneLinePerTextWithDottedKeys)
{
    cf_lex_map_t diff;
    auto& root = diff.get("Root").make_map();
    root.get("LogLevel").make_list().push_back("Debug");
    root.get("Empty").make_list();
    root.get("Section").make_map();
    root.get("Removed");
    // The item b "c" is logged with its inner quotes unescaped, as the expected line shows.
    root.get("Tags").make_list() = {"a", "b \"c\""};
    auto& both = root.get("Both");
    both.make_list().push_back("x");
    both.make_map().get("Inner").make_list().push_back("y");

    cf_lex_map_log(cf_log_t::Debug, "Master config diff: ", diff);
    EXPECT_EQ(sink_->lines,
        (std::vector<std::string> {
            "Debug: Master config diff: Root.LogLevel = \"Debug\"",
            "Debug: Master config diff: Root.Empty = <empty list>",
            "Debug: Master config diff: Root.Section = <empty map>",
            "Debug: Master config diff: Root.Removed = <nil>",
            "Debug: Master config diff: Root.Tags = \"a\"",
            "Debug: Master config diff: Root.Tags = \"b \"c\"\"",
            "Debug: Master config diff: Root.Both = \"x\"",
            "Debug: Master config diff: Root.Both.Inner = \"y\"",
        }));
}

// An empty tree still logs one line with the empty-map marker. At level Notice, both the Info map
// line and the Debug value line are dropped.
TEST_F(LexMapLog, EmptyTreeIsOneLineAndLowLevelsAreSkipped)
{
    cf_lex_map_log(cf_log_t::Info, "Active config diff: ", cf_lex_map_t());
    EXPECT_EQ(sink_->lines, std::vector<std::string> {"Info: Active config diff: <empty map>"});

    cf_log_t::level_ = cf_log_t::Notice;
    cf_lex_map_log(cf_log_t::Info, "Active config diff: ", cf_lex_map_t());
    cf_lex_value_log(cf_log_t::Debug, "Key", cf_lex_value_t());
    EXPECT_EQ(sink_->lines.size(), 1u);
}

} // namespace
