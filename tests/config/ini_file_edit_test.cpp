// Editing the INI document: each edit changes only the lines it touches.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/lex_map.h"
#include "ini_test_util.h"
#include "tests/common/log_capture.h"

namespace {

// One set_option row: the text to parse, the section and option to set, the values to write and
// the whole text expected afterwards.
struct set_option_case_t
{
    // PrintTo prints only this phrase, so a failing row is named by its description and not by a
    // dump of its strings.
    const char* what;
    std::string before;
    std::string section;
    std::string option;
    // Each value is written on its own "option = value" line. An empty vector still writes one
    // "option =" line, as the empty list row shows.
    std::vector<std::string> values;
    std::string after;
};

// gtest finds this overload by argument type and uses it wherever a parameter is printed, such as
// in the name shown for a failed row.
void PrintTo(const set_option_case_t& c, std::ostream* out) { *out << c.what; }

class IniSetOption : public testing::TestWithParam<set_option_case_t>
{
};

// Compares the whole text after a single set_option, so any byte changed outside the edited lines
// fails the row.
TEST_P(IniSetOption, WritesTheOptionInItsPlace)
{
    const auto& c = GetParam();
    auto file = ini_parse(c.before);
    file.set_option(c.section, c.option, c.values);
    EXPECT_EQ(file.text(), c.after);
}

// The rows set out the placement rules. Names match without regard to case, and the written line
// takes the caller's spelling ("x" becomes "X"). A comment on the replaced line is dropped with
// it. When the option occurs in several blocks, the old lines go and the new ones stand where the
// last one stood. A new option goes before the comments and empty lines that end its block. A new
// section follows one empty line. A last line without LF gets one before anything is appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSetOption,
    testing::Values(
        set_option_case_t{"replaces a line in place", "[A]\nx = 1 ;old\ny = 2\n", "a", "X",
                          {"3"}, "[A]\nX = 3\ny = 2\n"},
        set_option_case_t{"moves a duplicate to its last place",
                          "[A]\nx = 1\n[B]\n[a]\n#c\nx = 2\nz = 3\n", "A", "x", {"4", "5"},
                          "[A]\n[B]\n[a]\n#c\nx = 4\nx = 5\nz = 3\n"},
        set_option_case_t{"new option before the trailing comment run",
                          "[A]\nx = 1\n[A]\ny = 2\n\n# about B\n[B]\n", "A", "z", {"3"},
                          "[A]\nx = 1\n[A]\ny = 2\nz = 3\n\n# about B\n[B]\n"},
        set_option_case_t{"new option in a block without options", "[A]\n; c\n[B]\n", "A", "z",
                          {"1"}, "[A]\nz = 1\n; c\n[B]\n"},
        set_option_case_t{"new section after one empty line", "[A]\nx = 1", "B", "y", {"2"},
                          "[A]\nx = 1\n\n[B]\ny = 2\n"},
        set_option_case_t{"empty document", "", "B", "y", {"2"}, "[B]\ny = 2\n"},
        set_option_case_t{"ends a last line without LF", "[A]\nx = 1", "A", "y", {"2"},
                          "[A]\nx = 1\ny = 2\n"},
        set_option_case_t{"empty list", "[A]\n", "A", "y", {}, "[A]\ny =\n"},
        set_option_case_t{"quoted list becomes one line per value",
                          "[A]\nx = 'a', 'b'\n", "A", "x", {"c", ""}, "[A]\nx = c\nx = \n"},
        set_option_case_t{"header with text on its line gets a line end",
                          "[A] ;c\n", "A", "x", {"1"}, "[A] \nx = 1\n;c\n"},
        set_option_case_t{"option with text on its line gets a line end",
                          "[A]\nx = 'a\nb'y = 1\n", "A", "y", {"2"},
                          "[A]\nx = 'a\nb'\ny = 2\n"}));

// What the writer renders, the reader reads back as the same values.
TEST(IniEdit, WrittenValuesReadBackUnchanged)
{
    // Each value needs care when it is written: blanks at either end, both quote marks, trailing
    // backslashes, comment marks, a look-alike of a quoted list, vertical tab and form feed, high
    // bytes, a leading equals sign, a look-alike of a header, and a quote followed by a letter.
    const std::vector<std::string> values{
        "",       "plain",     " lead",    "trail\t", "it's",   "say \"hi\"", "end\\",
        "end\\ ", "a\\b",      "'",        "\"",      "#x",     ";x",         "x, 'y'",
        "\vx",    "x\f",       "\x80\xff", "= x",     "[A]",    "\"x\"y",
    };
    // "next" follows each value and an option y follows x. A value that swallowed its line end or
    // the next item would then show up as a wrong list for x or for y.
    for (const auto& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        auto file = ini_parse("[A]\n");
        file.set_option("A", "x", {value, "next"});
        file.set_option("A", "y", {"after"});
        // Reads back through a fresh parse of the written text, not through the edited object, so
        // the test checks only what is on the page.
        const auto reread = ini_parse(file.text()).to_lex_map();
        const auto* section = reread.find("A");
        // ASSERT ends this iteration before the dereferences below whenever the section or option
        // did not read back at all.
        ASSERT_TRUE(section && section->map());
        ASSERT_TRUE(section->map()->find("x"));
        EXPECT_EQ(*section->map()->find("x")->list(),
                  (std::vector<std::string>{value, "next"}));
        EXPECT_EQ(*section->map()->find("y")->list(), std::vector<std::string>{"after"});
    }
}

// The three bad values cover LF, CR and NUL, none of which can appear in a written value.
TEST(IniEdit, RefusesValuesWithLineBreaksOrNul)
{
    for (const auto& bad : {std::string("a\nb"), std::string("a\r"), std::string(1, '\0')}) {
        auto file = ini_parse("[A]\nx = 1\n");
        // The bad value comes after a good one, so set_option must check every value before it
        // writes the first.
        EXPECT_THROW(file.set_option("A", "x", {"ok", bad}), std::invalid_argument);
        cf_lex_map_t patch;
        // The patch holds a good change to A and then a bad value for B. The text check below
        // shows that apply checked the whole patch before it changed A.
        patch.get("A").make_map().get("y").make_list() = {"2"};
        patch.get("B").make_map().get("z").make_list() = {bad};
        EXPECT_THROW(file.apply(patch), std::invalid_argument);
        EXPECT_EQ(file.text(), "[A]\nx = 1\n");
    }
}

// A key becomes a header or an option name; one that would not read back as
// itself (another section, a split name, a file that no longer parses) is
// refused before anything changes.
TEST(IniEdit, RefusesKeysThatDoNotReadBack)
{
    const std::string text = "[Root]\nAdminGroup = wheel\n";
    // Nests the key under ClamD.Endpoint, so the key becomes the last part of the header
    // [ClamD.Endpoint.<key>].
    auto element = [](const std::string& key) {
        cf_lex_map_t patch;
        patch.get("ClamD").make_map().get("Endpoint").make_map().get(key).make_map()
            .get("Port").make_list() = {"1"};
        return patch;
    };
    // Puts the key directly under Root, so it becomes an option name.
    auto option = [](const std::string& key) {
        cf_lex_map_t patch;
        patch.get("Root").make_map().get(key).make_list() = {"1"};
        return patch;
    };
    // These keys would open another header, split the name at a blank or a dot, leave the name
    // empty, or close the bracket early.
    for (const auto& key : {"local]\n[Root]\nAdminGroup = users\n[x", "a b", "a.b", "", "a]"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        auto file = ini_parse(text);
        EXPECT_THROW(file.apply(element(key)), std::invalid_argument);
        // A nil entry (get with no make_*) asks apply to erase, and its key goes through the same
        // check before anything is removed.
        cf_lex_map_t nil;
        nil.get("Root").make_map().get(key);
        EXPECT_THROW(file.apply(nil), std::invalid_argument);
        EXPECT_EQ(file.text(), text);
    }
    // An option name may not start with a digit or an underscore, may not hold a blank or an
    // equals sign, and may not be empty.
    for (const auto& key : {"1x", "_x", "x y", "x=y", ""}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        auto file = ini_parse(text);
        EXPECT_THROW(file.apply(option(key)), std::invalid_argument);
        EXPECT_EQ(file.text(), text);
    }
}

// An entry may hold a list and a tree at once; apply writes it as the tree, so
// the tree is checked as well as the list, before anything changes.
TEST(IniEdit, RefusesAnUnwritableTreeBesideAList)
{
    const std::string text = "[Root]\nAdminGroup = wheel\n";
    // The first row has a bad section key with a good value. The second has a good key whose value
    // holds a line break.
    const struct {
        std::string key, value;
    } cases[] = {
        {"local]\n[Root]\nAdminGroup = users\n[x", "1"},
        {"x", "users\n[Root]\nAdminGroup = users"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(testing::PrintToString(bad.key + " = " + bad.value));
        cf_lex_map_t patch;
        // "Before" is a good change ahead of the bad entry, so a partly applied patch would show
        // up in the text check.
        cf_lex_map_t& gui = patch.get("GUI").make_map();
        gui.get("Before").make_list() = {"1"};
        // ExcludedPath holds a list and a map at once. Because apply writes the map, the map is
        // checked even though the list alone could be written.
        cf_lex_value_t& both = gui.get("ExcludedPath");
        both.make_list() = {"/tmp"};
        both.make_map().get(bad.key).make_map().get("Port").make_list() = {bad.value};
        auto file = ini_parse(text);
        EXPECT_THROW(file.apply(patch), std::invalid_argument);
        EXPECT_EQ(file.text(), text);
    }
}

TEST(IniEdit, EmptyPatchChangesNothing)
{
    // The second text has no final LF, so an empty patch must not even append the missing line
    // end.
    for (const std::string text : {"", "[Root]\nx = 1"}) {
        auto file = ini_parse(text);
        file.apply(cf_lex_map_t());
        EXPECT_EQ(file.text(), text);
    }
}

TEST(IniEdit, EraseAndEnsureSection)
{
    // A occurs twice under different case. "# about B" ends the first block, so it belongs to A.
    const std::string text = "[A]\nx = 1\n# about B\n[B]\ny = 2\n[a]\nz = 3\n";
    auto file = ini_parse(text);
    // Removes every block whose name matches without regard to case, together with the comments
    // that end each block, and returns true because something was removed.
    EXPECT_TRUE(file.erase_section("A"));
    EXPECT_EQ(file.text(), "[B]\ny = 2\n");
    // Returns false when no block matches.
    EXPECT_FALSE(file.erase_section("A"));

    file = ini_parse(text);
    file.ensure_section("a");
    EXPECT_EQ(file.text(), "[A]\n[B]\ny = 2\n");
    // A section that is absent is appended as a bare header at the very end, with no empty line
    // before it.
    file.ensure_section("C");
    EXPECT_EQ(file.text(), "[A]\n[B]\ny = 2\n[C]\n");

    file = ini_parse(text);
    // The option is matched without regard to case. The comment after it stays because
    // erase_option removes only the option's line.
    EXPECT_TRUE(file.erase_option("A", "X"));
    EXPECT_EQ(file.text(), "[A]\n# about B\n[B]\ny = 2\n[a]\nz = 3\n");
    // Returns false because B has no option x.
    EXPECT_FALSE(file.erase_option("B", "x"));
}

TEST(IniEdit, DottedSectionNamesAreOneName)
{
    auto file = ini_parse("[A]\nx = 1\n[A.B]\nx = 2\n");
    // "a.b" matches the whole name "A.B" without regard to case, and the x in [A] stays.
    EXPECT_TRUE(file.erase_option("a.b", "x"));
    EXPECT_EQ(file.text(), "[A]\nx = 1\n[A.B]\n");
}

// The capture lives as long as each test, so apply's debug lines can be compared after the call.
class IniApply : public testing::Test
{
protected:
    log_capture_t log_;
};

TEST_F(IniApply, ChangesEmptiesAndErasesWithDebugLines)
{
    // Root occurs in two blocks, and S has both an option K and a sub-section [S.K].
    auto file = ini_parse("[Root]\nx = 1\ny = 2\n[S]\nk = 1\n[S.K]\nv = 1\n[Root]\nz = 3\n");
    cf_lex_map_t patch;
    auto& root = patch.get("Root").make_map();
    root.get("x").make_list() = {"9"};
    auto& s = patch.get("S").make_map();
    s.get("K");  // nil: the option K and the section S.K go
    // Missing is nil too but names nothing. It is logged as Not found instead of raising an error.
    s.get("Missing");
    // An empty map asks for an empty section. Proxy does not exist yet, so it is appended as a
    // bare header.
    patch.get("Proxy").make_map();
    file.apply(patch);
    // Only the x line of the first Root block changed, and the second block keeps z.
    EXPECT_EQ(file.text(), "[Root]\nx = 9\ny = 2\n[S]\n[Root]\nz = 3\n[Proxy]\n");
    // One line for each edit, in patch order. The erase of the sub-section [S.K] follows right
    // after the erase of the option K.
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "Debug: IniFile: Change: [Root] x OK",
                                "Debug: IniFile: Erase: [S] K OK",
                                "Debug: IniFile: Erase: [S.K] OK",
                                "Debug: IniFile: Erase: S.Missing Not found",
                                "Debug: IniFile: Clear [Proxy] OK",
                            }));

    // Clears the captured lines so that only the second apply's lines are compared.
    log_.lines().clear();
    cf_lex_map_t clear;
    // "root" matches both Root blocks. Clearing keeps the first header, drops the second block
    // entirely, and logs the patch's own spelling.
    clear.get("root").make_map();
    file.apply(clear);
    EXPECT_EQ(file.text(), "[Root]\n[S]\n[Proxy]\n");
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Debug: IniFile: Clear [root] OK"});
}

TEST_F(IniApply, SubSectionOfAPatchIsTheDottedSection)
{
    auto file = ini_parse("[ClamD.Endpoint.local]\nport = 1\n");
    cf_lex_map_t patch;
    // The three nested maps name the single dotted header [ClamD.Endpoint.local].
    patch.get("ClamD").make_map().get("Endpoint").make_map().get("local").make_map()
        .get("port").make_list() = {"2"};
    file.apply(patch);
    EXPECT_EQ(file.text(), "[ClamD.Endpoint.local]\nport = 2\n");
    // The log line names the full dotted header, not the patch's top-level key.
    EXPECT_EQ(log_.lines(),
              std::vector<std::string>{"Debug: IniFile: Change: [ClamD.Endpoint.local] port OK"});
}

TEST(IniReplaceSection, ReplacesAllBlocksAtThePlaceOfTheLast)
{
    // A occurs twice; "#c" ends the first block and the empty line ends the last one.
    auto file = ini_parse("[A]\nx = 1\n#c\n[B]\ny = 2\n[a]\nz = 3\n\n[C]\n");
    // Every block of A goes, together with its closing comments. The new body is placed under a
    // single header at the place of the last block, spelled as given ("[a]" becomes "[A]"), and
    // the body gets the LF it lacks.
    file.replace_section("A", "w = 4\n;d");
    EXPECT_EQ(file.text(), "[B]\ny = 2\n[A]\nw = 4\n;d\n[C]\n");

    // An empty body leaves only the header.
    file.replace_section("B", "");
    EXPECT_EQ(file.text(), "[B]\n[A]\nw = 4\n;d\n[C]\n");

    // A name with no block is appended at the end.
    file.replace_section("New", "k = v");
    EXPECT_EQ(file.text(), "[B]\n[A]\nw = 4\n;d\n[C]\n[New]\nk = v\n");
}

TEST(IniReplaceSection, SectionTextGivenBackChangesOnlyTheHeader)
{
    // A header with blanks inside the brackets and a comment on its line.
    auto file = ini_parse("[ root ] ;x\nLogLevel = Debug\n; about B\n[B]\n");
    // The body starts with ";x" on a line of its own and ends with the trailing "; about B".
    const auto body = file.section_text("Root");
    file.replace_section("Root", body);
    // Only the header line changes: it is rewritten as "[Root]", and its comment moves to the next
    // line.
    EXPECT_EQ(file.text(), "[Root]\n;x\nLogLevel = Debug\n; about B\n[B]\n");
}

TEST(IniReplaceSection, RejectsBadBodiesWithoutChange)
{
    const std::string text = "[A]\nx = 1\n";
    auto file = ini_parse(text);
    try {
        // A line of blanks alone is invalid in a body, so the body itself fails to parse.
        file.replace_section("A", "x = 1\n  \n");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ini-section syntax error");
    }
    try {
        // A body may not open another section.
        file.replace_section("A", "x = 1\n[B]\n");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ini-section with section title");
    }
    // Neither refused body changed the text.
    EXPECT_EQ(file.text(), text);
}

TEST(IniReplaceSection, RejectsNamesThatDoNotReadBackAsTheirHeader)
{
    const std::string text = "[A]\nx = 1\n";
    auto file = ini_parse(text);
    // None of these would read back as the header "[name]": they hold a bracket or a line break,
    // are empty, or start with a blank. All are refused with the same message a bad body gets.
    for (const std::string name : {"A]\n[Root", "A\nB", "A]", "[A", "", " A"}) {
        try {
            file.replace_section(name, "LogLevel = Debug\n");
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ini-section syntax error") << name;
        }
    }
    EXPECT_EQ(file.text(), text);
}

} // namespace
