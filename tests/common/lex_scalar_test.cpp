/*
 * Tests the scalar converters: switches, times kept in milliseconds and sizes kept in bytes.
 * Writers choose the largest unit that divides the value exactly. Readers accept unit parts in
 * descending order, with bare numbers as seconds or bytes. A final randomized test checks that
 * every written time and size reads back to its value.
 */
#include "common/lex_scalar.h"

#include <random>

#include <boost/lexical_cast.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "tests/common/lex_test.h"

namespace {

TEST(LexSwitch, ReadsTheSixWordsInAnyCaseOnly)
{
    const std::pair<const char*, bool> accepted[] = {
        {"oN", true},
        {"TRUE", true},
        {"Yes", true},
        {"OFF", false},
        {"No", false},
        {"false", false},
    };
    for (const auto& [text, value] : accepted)
        EXPECT_EQ(cf_bool_from_lex(text), value) << text;
    // Only the six words are accepted, in any case, with no whitespace and no numeric forms.
    for (const char* text : {"enabled", "1", "0", " yes", "yes ", "y", ""})
        EXPECT_INVALID_OPTION_VALUE(cf_bool_from_lex(text)) << text;
}

TEST(LexSwitch, WritesOnOffWithTheHintElseYesNo)
{
    // The second argument selects the On/Off spelling instead of Yes/No.
    EXPECT_EQ(cf_bool_to_lex(true, true), "On");
    EXPECT_EQ(cf_bool_to_lex(false, true), "Off");
    EXPECT_EQ(cf_bool_to_lex(true, false), "Yes");
    EXPECT_EQ(cf_bool_to_lex(false, false), "No");
}

TEST(LexTime, WritesTheLargestExactUnitElseSeconds)
{
    // 90000 ms is not a whole number of minutes, so it is written as 90s. 5400000 ms is whole
    // minutes but not whole hours, so it becomes 90m. Fractions appear only in seconds, with at
    // most three digits and trailing zeros trimmed (250 gives "0.25s"), and zero has no unit.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {1, "0.001s"},
        {250, "0.25s"},
        {1500, "1.5s"},
        {59999, "59.999s"},
        {90000, "90s"},
        {60000, "1m"},
        {5400000, "90m"},
        {3600000, "1h"},
        {86400000, "1d"},
        {604800000, "1w"},
        {90061000, "90061s"},
        {UINT64_MAX, "18446744073709551.615s"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(cf_time_to_lex(ms), text) << ms;
        EXPECT_EQ(cf_time_from_lex(text), ms) << text;
    }
}

TEST(LexTime, ReadsPartsInOrderWithBareNumbersAsSeconds)
{
    // A trailing bare number counts as seconds, so "1h30" is 3600000 + 30000 = 3630000. Whitespace
    // may follow a part but not precede a unit, and only seconds take a fraction.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"", 0},
        {"0w", 0},
        {"30", 30000},
        {"1.5", 1500},
        {"1.50s", 1500},
        {"0.25S", 250},
        {"1h30m", 5400000},
        {"1h 30m", 5400000},
        {"1h30", 3630000},
        {"1H", 3600000},
        {"60M", 3600000},
        {"2W", 1209600000},
        {"1w1d1h1m1.001s  ", 694861001},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(cf_time_from_lex(text), ms) << text;
}

TEST(LexTime, RefusesOtherFormsAndTotalsBeyond64Bits)
{
    // Refused: units out of order or repeated, a space before a unit or at the start, "ms", a
    // fraction on minutes or with four digits, a fraction without digits on one side, a sign, a
    // number after seconds, and totals that overflow 64 bits once units are applied.
    for (const char* text : {"1d1w", "1 h", " 5s", "5ms", "1.5m", "1.2345s", ".5s", "1.", "1h1h",
             "-1", "1s1", "18446744073709551615w", "18446744073709551615s",
             "18446744073709551.615s1", "18446744073709551.616s"})
        EXPECT_INVALID_OPTION_VALUE(cf_time_from_lex(text)) << text;
    // A number too large for 64 bits before any unit is applied throws bad_lexical_cast instead.
    EXPECT_THROW(cf_time_from_lex("18446744073709551616"), boost::bad_lexical_cast);
}

TEST(LexSize, WritesTheLargestExactUnit)
{
    // 1536 is not a whole number of KB, so it stays in bytes. There is no unit above MB, so
    // 1073741824 is written as 1024MB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1536, "1536B"},
        {2048, "2KB"},
        {1025 * 1024, "1025KB"},
        {1048576, "1MB"},
        {1073741824, "1024MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(cf_size_to_lex(bytes), text) << bytes;
        EXPECT_EQ(cf_size_from_lex(text), bytes) << text;
    }
}

TEST(LexSize, ReadsPartsInOrder)
{
    // M or MB, K or KB, and B take any case, and a trailing bare number is bytes ("1M512" is
    // 1048576 + 512). Whitespace may follow a unit, but "100 " is refused below.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"", 0},
        {"10M", 10485760},
        {"10mb", 10485760},
        {"512k", 524288},
        {"1kb", 1024},
        {"100", 100},
        {"100b", 100},
        {"1MB 512KB", 1572864},
        {"1M512", 1049088},
        {"1M ", 1048576},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(cf_size_from_lex(text), bytes) << text;
}

TEST(LexSize, RefusesOtherFormsAndTotalsBeyond64Bits)
{
    // 17592186044416M is 2^44 times 2^20, which is 2^64 and one past the 64-bit range.
    for (const char* text : {"100 ", "1.5M", "1G", "10 MB", "1K1M", " 1", "1b1", "17592186044416M"})
        EXPECT_INVALID_OPTION_VALUE(cf_size_from_lex(text)) << text;
    EXPECT_THROW(cf_size_from_lex("99999999999999999999"), boost::bad_lexical_cast);
}

TEST(LexScalarProperty, EveryWrittenTimeAndSizeReadsBack)
{
    // Values made of whole units are the ones with short texts; mix them with
    // arbitrary remainders so that every branch of both writers is taken.
    const std::uint64_t units[] = {1, 1000, 1024, 60000, 1048576, 3600000, 86400000, 604800000};
    // The fixed seed makes every run test the same values.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t unit = units[random() % std::size(units)];
        const std::uint64_t value
            = (random() >> (random() % 64)) / unit * unit + (i % 3 == 0 ? random() % 1000 : 0);
        EXPECT_EQ(cf_time_from_lex(cf_time_to_lex(value)), value) << cf_time_to_lex(value);
        EXPECT_EQ(cf_size_from_lex(cf_size_to_lex(value)), value) << cf_size_to_lex(value);
    }
}

} // namespace
