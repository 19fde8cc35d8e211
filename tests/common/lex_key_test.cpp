/*
 * Tests the option-name helpers. Two names are equal when they match after dropping underscores
 * and folding ASCII case. Ordering and normalizing must agree with that equality. The file also
 * covers turning field names into option names, the identifier check and splitting dotted paths.
 */
#include "common/lex_key.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct key_pair_t {
    const char* a;
    const char* b;
    bool equal;
};

TEST(LexKey, EqualityIgnoresUnderscoresAndAsciiCase)
{
    // Underscores vanish entirely, so "___" equals "". "\xC4" and "\xE4" differ by the same bit as
    // ASCII case, yet stay unequal because they are not ASCII letters.
    const key_pair_t cases[] = {
        {"LogLevel", "log_level", true}, {"LOG__LEVEL_", "_loglevel", true}, {"___", "", true},
        {"LogLevel", "LogLevels", false}, {"LogLevel", "Log-Level", false}, {"a", "", false},
        {"\xC4", "\xE4", false}, // only ASCII letters fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cf_lex_key_eq(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(cf_lex_key_eq(c.b, c.a), c.equal) << c.b << " vs " << c.a;
        // The normalized form must give the same answer as cf_lex_key_eq for every pair.
        EXPECT_EQ(cf_lex_key_normalize(c.a) == cf_lex_key_normalize(c.b), c.equal) << c.a;
        // Equal names are exactly those that neither orders before the other.
        EXPECT_EQ(!cf_lex_key_less(c.a, c.b) && !cf_lex_key_less(c.b, c.a), c.equal) << c.a;
    }
}

TEST(LexKey, OrderComparesFoldedBytesAndPutsPrefixesFirst)
{
    // "Log" folds to "log", a proper prefix of "loglevel", so it orders first.
    EXPECT_TRUE(cf_lex_key_less("Log", "log_level"));
    EXPECT_FALSE(cf_lex_key_less("log_level", "Log"));
    EXPECT_TRUE(cf_lex_key_less("Apple", "b"));
    // 'z' is 0x7A and "\xE4" is 0xE4. The comparison holds only when bytes compare as unsigned; as
    // a signed char, 0xE4 would be negative.
    EXPECT_TRUE(cf_lex_key_less("z", "\xE4")); // bytes compare unsigned
    EXPECT_EQ(cf_lex_key_normalize("Update_Interval"), "updateinterval");
}

TEST(LexKey, CamelCaseRaisesAfterEachDroppedUnderscore)
{
    // The first character and each character after a dropped underscore are raised. A leading
    // underscore is kept, so "_lead" stays as is. In "a__b", the first underscore is dropped and
    // the second is the raised character, giving "A_b".
    const std::pair<const char*, const char*> cases[] = {
        {"update_interval", "UpdateInterval"},
        {"log_level", "LogLevel"},
        {"v3_engine_id", "V3EngineId"},
        {"ipv6only", "Ipv6only"},
        {"trailing_", "Trailing"},
        {"_lead", "_lead"},
        {"a__b", "A_b"},
        {"", ""},
    };
    for (const auto& [field, option] : cases)
        EXPECT_EQ(cf_lex_camel_case(field), option) << field;
}

TEST(LexKey, IdentifiersAreAsciiWordCharacters)
{
    EXPECT_FALSE(cf_lex_is_identifier(""));
    EXPECT_FALSE(cf_lex_is_identifier("a-b"));
    EXPECT_FALSE(cf_lex_is_identifier("a b"));
    EXPECT_TRUE(cf_lex_is_identifier("_"));
    EXPECT_TRUE(cf_lex_is_identifier("abc123"));
}

// A run of dots is one separator; a dot at either end leaves an empty name,
// which names no option.
TEST(LexKey, DottedPathsSplitAtRunsOfDots)
{
    // Empty names at the ends are kept as entries, and an empty path gives one empty name.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"NSS.LogLevel", {"NSS", "LogLevel"}},
        {"LookupD..Ad...srv.Port", {"LookupD", "Ad", "srv", "Port"}},
        {"Root.", {"Root", ""}},
        {".Root", {"", "Root"}},
        {"Root", {"Root"}},
        {"", {""}},
    };
    for (const auto& [path, names] : cases)
        EXPECT_EQ(cf_lex_split_path(path), names) << path;
}

} // namespace
