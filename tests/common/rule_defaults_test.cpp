// The rule texts that the configuration model parses as its built-in defaults
// (firewalls, mail filter, ICAP filter) are kept in rule_defaults/: each must
// parse, and print back to the same rules.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "rule_test.h"

namespace {

TEST(RuleDefaults, EveryBuiltInTextParsesAndReadsBack)
{
    int files = 0;
    for (const auto& entry :
        std::filesystem::directory_iterator(ORVEX_SOURCE_DIR "/tests/common/rule_defaults")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text {std::istreambuf_iterator<char>(in), {}};
        ox::RuleSet rules;
        EXPECT_NO_THROW(cf_rule_parse(text, rules)) << entry.path();
        EXPECT_GT(rules.rule_size(), 0) << entry.path();
        cf_test_expect_round_trip(rules);
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
