// The INI document as a whole: real files read back byte for byte, section
// bodies and the option tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/lex_map.h"
#include "ini_test_util.h"
#include "vadodor/config/ini_section.h"
#include "tests/support/read_file.h"

namespace {

// ORVEX_SOURCE_DIR comes from the build, so the fixtures are found wherever the tests run.
const std::filesystem::path fixtures = std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/config/ini";

// Parses the named fixture and returns its tree of sections.
cf_lex_map_t fixture_tree(const char* name)
{
    return ini_parse(read_file(fixtures / name)).to_lex_map();
}

// Follows path through nested maps and returns the list at the last key. A "<missing>" marker,
// rather than an exception, lets EXPECT_EQ print which lookup failed.
std::vector<std::string> values_at(const cf_lex_map_t& tree, const std::vector<std::string>& path)
{
    const cf_lex_map_t* map = &tree;
    // Every part but the last must name a map. The last one is looked up on its own below.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto* value = map->find(path[i]);
        if (!value || !value->map())
            return {"<missing>"};
        map = value->map();
    }
    const auto* value = map->find(path.back());
    return value && value->list() ? *value->list() : std::vector<std::string>{"<missing>"};
}

TEST(IniFixtures, EveryFileReadsBackByteForByteOrIsRejected)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = read_file(entry.path());
        ++files;
        // A file whose name starts with "bad_" must be rejected, and any other file must write
        // back unchanged.
        if (name.starts_with("bad_")) {
            EXPECT_THROW(ini_parse(text), std::runtime_error);
            continue;
        }
        EXPECT_EQ(ini_parse(text).text(), text);
    }
    // Keeps an empty or misplaced fixture directory from passing with no checks made.
    EXPECT_GE(files, 10);
}

TEST(IniFixtures, ValuesOfQuotedAndContinuedOptions)
{
    const auto quoting = fixture_tree("quoting.ini");
    EXPECT_EQ(values_at(quoting, {"MailD", "MilterSocket"}),
              (std::vector<std::string>{"inet:1000@127.0.0.1", "local:/tmp/m.sock",
                                        "inet:2000@[::1]"}));
    // Section and option names are looked up without regard to case.
    EXPECT_EQ(values_at(quoting, {"maild", "banner"}), std::vector<std::string>{"say \"hi\""});
    EXPECT_EQ(values_at(quoting, {"MailD", "Note"}), std::vector<std::string>{"it's"});
    EXPECT_EQ(values_at(quoting, {"MailD", "Plain"}),
              std::vector<std::string>{"\"x\" ; not a list"});
    // A quoted item may span lines, and the line break stays in the value.
    EXPECT_EQ(values_at(quoting, {"MailD", "MultiLine"}), std::vector<std::string>{"first\nsecond"});
    // An unclosed quote is read as plain text, with the quote kept.
    EXPECT_EQ(values_at(quoting, {"MailD", "Open"}), std::vector<std::string>{"\"never closed"});

    const auto continuation = fixture_tree("continuation.ini");
    EXPECT_EQ(values_at(continuation, {"Root", "Rule"}),
              std::vector<std::string>{"allow if   src in list A   and dst in list B"});
    // Two backslashes before a line end: the second continues the line.
    EXPECT_EQ(values_at(continuation, {"Root", "Path"}),
              std::vector<std::string>{"C:\\\\tmp\\Next = x"});
    EXPECT_EQ(values_at(continuation, {"Root", "After"}), std::vector<std::string>{"1"});

    const auto bytes = fixture_tree("bytes.ini");
    // The length 3 is given so the NUL stays inside the expected string and does not end it.
    EXPECT_EQ(values_at(bytes, {"Root", "Name"}), std::vector<std::string>{std::string("a\0b", 3)});
    EXPECT_EQ(values_at(bytes, {"Root", "Carriage"}), std::vector<std::string>{"value\r"});
    // The dotted header for Sub_section nests under Root, and an empty value reads as one empty
    // string.
    EXPECT_EQ(values_at(bytes, {"Root", "Sub_section", "y"}), std::vector<std::string>{""});
}

TEST(IniToLexMap, MergesRepeatedSectionsAndNestsDottedNames)
{
    const auto tree = fixture_tree("duplicates.ini");
    // Keys come in order of first appearance and with their first spelling. "" comes from a header
    // made only of dots.
    EXPECT_EQ(tree.keys(), (std::vector<std::string>{"Root", "A", ""}));
    // Values from repeated blocks of a section are joined in order.
    EXPECT_EQ(values_at(tree, {"root", "x"}), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(values_at(tree, {"A", "b", "Y"}), (std::vector<std::string>{"1", "2"}));
    // The option b of [a] and the sub-section [A.b] share one entry.
    EXPECT_EQ(values_at(tree, {"A", "b"}), std::vector<std::string>{"3"});
    // The header of dots nests three empty names, one inside the other.
    const auto* dots = tree.find("");
    ASSERT_TRUE(dots && dots->map());
    ASSERT_TRUE(dots->map()->find("") && dots->map()->find("")->map());
    EXPECT_TRUE(dots->map()->find("")->map()->find(""));
}

TEST(IniToLexMap, SkipsOptionsBeforeTheFirstHeaderAndKeepsEmptySections)
{
    // "x = 0" comes before any header, so it belongs to no section.
    const auto file = ini_parse("x = 0\n[A]\nX = 1\n[B]\n[a]\nx = 2\n");
    const auto tree = file.to_lex_map();
    EXPECT_EQ(tree.keys(), (std::vector<std::string>{"A", "B"}));
    // "[a]" merges into A, and its x joins X, because names match without regard to case.
    EXPECT_EQ(values_at(tree, {"A", "X"}), (std::vector<std::string>{"1", "2"}));
    // B has no options but still reads as a map, not as a missing entry.
    ASSERT_TRUE(tree.find("B")->map());
    EXPECT_TRUE(tree.find("B")->map()->empty());
    // The text keeps the option before the first header even though the tree leaves it out.
    EXPECT_EQ(file.text(), "x = 0\n[A]\nX = 1\n[B]\n[a]\nx = 2\n");
}

TEST(IniSectionText, BodiesOfAllBlocksWithTheirTrailingComments)
{
    // "[R_OOT]" is a block of root, because names are compared without regard to case or
    // underscores (the store test's "file_check" matches FileCheck the same way).
    const auto file = ini_parse("x = 0\n[Root]\nLogLevel = Debug\n# about B\n[B]\ny = 1\n"
                                "[R_OOT] ;tail\nLog = Auto\n");
    // The bodies of all matching blocks are joined in order. A comment on a header's line starts
    // the body on its own line.
    EXPECT_EQ(file.section_text("root"), "LogLevel = Debug\n# about B\n;tail\nLog = Auto\n");
    EXPECT_EQ(file.section_text("B"), "y = 1\n");
    // A missing section gives an empty string, not an error.
    EXPECT_EQ(file.section_text("Missing"), "");
}

TEST(IniSectionPath, SplitsAtEveryDot)
{
    using parts_t = std::vector<std::string>;
    // Every dot splits the name, so two dots in a row give an empty part and a leading dot gives
    // an empty first part.
    EXPECT_EQ(cf_ini_section_t("A..B").path(), (parts_t{"A", "", "B"}));
    EXPECT_EQ(cf_ini_section_t(".A").path(), (parts_t{"", "A"}));
    EXPECT_EQ(cf_ini_section_t("A").path(), parts_t{"A"});
}

} // namespace
