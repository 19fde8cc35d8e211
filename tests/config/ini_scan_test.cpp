// The INI syntax: what each text reads as, what is rejected, and that every
// accepted text is written back byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ini_test_util.h"

using namespace std::string_literals;

namespace {

using values_t = std::vector<std::vector<std::string>>;

// One reading row: the text, the expected slice letters, and the value list of each option in
// order.
struct reading_case_t
{
    const char* what;
    std::string text;
    // One letter for each slice that ini_kinds reports: H for a header, O for an option, C for a
    // comment run.
    std::string kinds;
    values_t values;
};

void PrintTo(const reading_case_t& c, std::ostream* out) { *out << c.what; }

class IniReading : public testing::TestWithParam<reading_case_t>
{
};

// Each row checks the slices, the values and an unchanged write-back, so a parse that reads
// correctly but loses bytes still fails.
TEST_P(IniReading, GivesSlicesAndValuesAndWritesBack)
{
    const auto& c = GetParam();
    const auto file = ini_parse(c.text);
    EXPECT_EQ(ini_kinds(file), c.kinds);
    EXPECT_EQ(ini_option_values(file), c.values);
    EXPECT_EQ(file.text(), c.text);
}

// Plain values run to the line end and keep trailing blanks, "#", inner backslashes, CR and NUL. A
// backslash at the line end, even with blanks after it, joins the next line, keeping that line's
// leading blanks. An empty line after a continuation ends the value.
INSTANTIATE_TEST_SUITE_P(
    Plain, IniReading,
    testing::Values(
        reading_case_t{"empty text", "", "", {}},
        reading_case_t{"trailing blanks stay", "a = x   \n", "O", {{"x   "}}},
        reading_case_t{"equals and line end", "a =\n", "O", {{""}}},
        reading_case_t{"equals at end of text", "a=", "O", {{""}}},
        reading_case_t{"blank, hash and word", "a = x #y z\n", "O", {{"x #y z"}}},
        reading_case_t{"inner backslash", "a = b\\c\n", "O", {{"b\\c"}}},
        reading_case_t{"continuation keeps next line's blanks", "a = x \\\n  y\n", "O",
                       {{"x   y"}}},
        reading_case_t{"continuation with blanks after backslash", "a = x\\ \t\ny", "O",
                       {{"xy"}}},
        reading_case_t{"two backslashes: first stays", "a = x\\\\\nb = 1\n", "O",
                       {{"x\\b = 1"}}},
        reading_case_t{"continuation then empty line ends value", "a = x\\\n\nb = 1\n", "OO",
                       {{"x"}, {"1"}}},
        reading_case_t{"CR before LF is a value byte", "a = x\r\n", "O", {{"x\r"}}},
        reading_case_t{"NUL is a value byte", "a = x\0y\n"s, "O", {{"x\0y"s}}},
        reading_case_t{"last line without LF", "a = 1\nb = 2", "OO", {{"1"}, {"2"}}},
        reading_case_t{"indented header and option", "  [A]\n\ta = 1\n", "HO", {{"1"}}},
        reading_case_t{"blanks inside brackets", "[ A.b_1 ]\t\n", "H", {}},
        reading_case_t{"header then comment on its line", "[A] ;c\n#d\n\n;e", "HC", {}},
        reading_case_t{"header then option on its line", "[A]a = 1\n", "HO", {{"1"}}},
        reading_case_t{"runs of empty lines are one comment", "\n\n#x\n\n;y\n\n[A]\n", "CH",
                       {}}));

// A value reads as a quoted list only when each item closes and only commas, blanks and line
// breaks follow. Otherwise it falls back to one plain value, quotes included. A closed item may be
// followed by a comment or by another option on the same line.
INSTANTIATE_TEST_SUITE_P(
    Quoted, IniReading,
    testing::Values(
        reading_case_t{"doubled double quote", "a = \"x\"\"y\"\n", "O", {{"x\"y"}}},
        reading_case_t{"doubled apostrophe", "a = 'x''y'\n", "O", {{"x'y"}}},
        reading_case_t{"three items over two lines", "a = \"x\", 'y',\n  \"z\"\n", "O",
                       {{"x", "y", "z"}}},
        reading_case_t{"quote then letter is one plain value", "a = \"x\"y\n", "O",
                       {{"\"x\"y"}}},
        reading_case_t{"quote then comment is one plain value", "a = \"x\" ;c\n", "O",
                       {{"\"x\" ;c"}}},
        reading_case_t{"unclosed quote at end", "a = \"x", "O", {{"\"x"}}},
        reading_case_t{"unclosed quote then line: cut back to plain", "a = \"x\nb = 1\n",
                       "OCO", {{"\"x"}, {"1"}}},
        reading_case_t{"quoted empty at end of text", "a = ''", "O", {{""}}},
        reading_case_t{"item over two lines then comment", "a = \"x\ny\" ;c\n", "OC",
                       {{"x\ny"}}},
        reading_case_t{"item over two lines then option", "a = 'x\ny'b = 2\n", "OO",
                       {{"x\ny"}, {"2"}}},
        reading_case_t{"continuation inside an item stays", "a = \"x\\ \ny\"\n", "O",
                       {{"x\\ \ny"}}},
        reading_case_t{"comma, line end, no item: cut back to plain", "a = \"x\",\nb = 1\n",
                       "OCO", {{"\"x\","}, {"1"}}},
        reading_case_t{"NUL, CR and other quote inside", "a = \"x\0\r'\"\n"s, "O",
                       {{"x\0\r'"s}}},
        reading_case_t{"CR after closing quote is plain", "a = \"x\"\r\n", "O",
                       {{"\"x\"\r"}}}));

// Every text here must throw runtime_error with the same message. The texts include a bare word, a
// name with a blank or a dot, a leading digit or underscore, a missing name, bad brackets, lines
// of blanks alone, indented comments, a line holding only CR, NUL, CR after a header, and a
// multi-line item followed by anything but a line end or a comment.
TEST(IniSyntax, RejectsTextsOutsideTheSyntax)
{
    const std::vector<std::string> bad{
        "a\n",         "a",           "a b = 1\n",     "a.b = 1\n",    "1 = x\n",
        "_a = 1\n",    "= x\n",       "'x'\n",         "[A B]\n",      "[A\n",
        "[A",          "[]\n",        "[A]]\n",        "  \n",         "  # c\n",
        "\t;c\n",      "\r\n",        "\0"s,           "[A]\r\na = 1\r\n",
        "a = 1\r\n\r\n", "a = 'x\ny', z\n", "a = 'x\ny'',\n", "a = 'x\ny'\n,\n",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(testing::PrintToString(text));
        try {
            ini_parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ini-file syntax error");
        }
    }
}

// Random edits of valid texts, rich in the bytes the syntax cares about: any
// text that parses must be written back unchanged.
TEST(IniSyntax, MutatedTextsThatParseAreWrittenBackByteForByte)
{
    // The alphabet holds the bytes the syntax treats specially, plus a high byte and NUL.
    const std::string alphabet = " \t\n\r\"'\\,=[]#;._aZ9\x80"s + '\0';
    const std::vector<std::string> seeds{
        "[Root]\nLogLevel = Debug\n; c\n\n[A.b]\nx = \"1\", '2',\n  \"3\"\ny = a \\\n b\n",
        "a = 'x\ny' ;c\n[B] ;d\nz=\n",
    };
    // A fixed seed makes every run try the same mutations, so a failure repeats exactly.
    std::mt19937 random(20240613);
    int accepted = 0;
    for (int round = 0; round != 20000; ++round) {
        std::string text = seeds[round % seeds.size()];
        // Each round applies one to four edits to a fresh copy of a seed.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e != edits; ++e) {
            // at may equal the size, so an insert can append at the end. Erase and overwrite check
            // that at is inside the text.
            const std::size_t at = random() % (text.size() + 1);
            const char byte = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0: text.insert(at, 1, byte); break;
            case 1: if (at < text.size()) text.erase(at, 1); break;
            default: if (at < text.size()) text[at] = byte; break;
            }
        }
        try {
            const auto file = ini_parse(text);
            ++accepted;
            // ASSERT stops at the first text that does not write back, and prints that text.
            ASSERT_EQ(file.text(), text) << testing::PrintToString(text);
        } catch (const std::runtime_error&) {
        }
    }
    // Guards against mutations that are almost all rejected, which would leave the write-back
    // barely tested.
    EXPECT_GT(accepted, 1000);
}

} // namespace
