// Texts of others in reports and log lines: escaped, and for log lines cut
// to a bounded size without splitting an escape or a UTF-8 character.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/name_escape.h"

namespace {

TEST(name_escape, control_characters_and_backslashes_are_escaped)
{
    // Controls and DEL become a C escape where one exists and three-digit octal otherwise, a
    // backslash is doubled, and the NUL is kept because the length is given. A C1 control in UTF-8
    // form has each of its bytes escaped, while é passes through.
    EXPECT_EQ(cf_escape_name(std::string("a\nb\\c\x1b[2J\x7f\0", 11)), "a\\nb\\\\c\\033[2J\\177\\000");
    EXPECT_EQ(cf_escape_name("\xc2\x85 \xc3\xa9"), "\\302\\205 \xc3\xa9");
}

TEST(name_escape, bytes_outside_well_formed_utf8_are_octal_escapes)
{
    // Every byte of a malformed sequence is escaped, including bytes that would be valid
    // continuations, and the text around it is kept.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x9b" "31m", "\\233" "31m"},                           // a lone 8-bit CSI
        {"a\xc3", "a\\303"},                                   // a sequence cut short
        {"\xc0\xaf", "\\300\\257"},                             // an overlong '/'
        {"\xed\xa0\x80", "\\355\\240\\200"},                    // a surrogate
        {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},           // above U+10FFFF
        {"\xe2\x82" "x", "\\342\\202" "x"},                      // a continuation missing
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"}, // euro sign, emoji
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(cf_escape_name(name), shown);
}

// What the escaping leaves as it is, and only that, counts as printable.
TEST(name_escape, printable_is_well_formed_utf8_without_controls)
{
    const std::string printable[] = {"", "pts/9", "C:\\dir", "\xc3\xa9\xc2\xa0", "\xf0\x9f\x98\x80"};
    for (const std::string& text : printable)
        EXPECT_TRUE(cf_is_printable(text)) << cf_escape_name(text);
    // A tab, C1 controls in UTF-8 form, lone high bytes, malformed sequences and an embedded NUL
    // all count as unprintable.
    const std::string unprintable[] = {"a\tb", "\x1b[2J", "\x7f", "\xc2\x85", "\xc2\x9b", "\x9b", "\xff", "\xc0\xaf",
                                       "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xc3", std::string("a\0b", 3)};
    for (const std::string& text : unprintable)
        EXPECT_FALSE(cf_is_printable(text)) << cf_escape_name(text);
}

TEST(name_escape, controls_alone_keeps_backslashes_and_leaves_an_escaped_text_as_it_is)
{
    // cf_escape_controls escapes controls, including the 8-bit CSI byte and BEL as \a, but leaves
    // backslashes alone. Applied to a cf_escape_name result it therefore changes nothing.
    EXPECT_EQ(cf_escape_controls("C:\\dir\\x\x1b]0;title\a\x9b" "2J"), "C:\\dir\\x\\033]0;title\\a\\233" "2J");
    const std::string escaped = cf_escape_name("\"\x1b[2J\\\xc3\xa9\xc3");
    EXPECT_EQ(cf_escape_controls(escaped), escaped);
}

TEST(name_escape, a_value_keeps_its_tabs_and_backslashes_and_escapes_the_other_controls)
{
    // Tabs and backslashes are kept; CR and LF become \r and \n and invalid bytes become octal.
    EXPECT_EQ(cf_escape_value("\ta\tC:\\x\x1b[2J\r\n\x9b\xff"), "\ta\tC:\\x\\033[2J\\r\\n\\233\\377");
}

TEST(name_escape, lines_keep_their_line_feeds_and_escape_the_rest)
{
    // Line feeds are kept, CR becomes \r, backslashes are doubled and stray bytes become octal.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
        {"a\r\n\x1b[2J\n\n\\\x9b", "a\\r\n\\033[2J\n\n\\\\\\233"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(cf_escape_lines(text), shown);
}

TEST(name_escape, a_peer_text_is_cut_at_256_bytes_on_a_character_boundary)
{
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The text is escaped first and then cut. An escaped text over 256 bytes keeps at most 253
    // bytes plus "...", backing off so no escape or UTF-8 character is split. 200 line feeds
    // escape to 400 bytes, of which 126 whole \n escapes fit in 252, and 63 \001 escapes fit in
    // 252. In the é case 252 a's plus the two-byte é would make 254, so é is dropped.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(253, 'a') + "..."},
        {std::string(8 << 20, 'a'), std::string(253, 'a') + "..."},
        {std::string(252, 'a') + "\xc3\xa9" "bbb", std::string(252, 'a') + "..."},
        {std::string(100, '\n'), repeated("\\n", 100)},
        {std::string(200, '\n'), repeated("\\n", 126) + "..."},
        {std::string(100, '\x01'), repeated("\\001", 63) + "..."},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(cf_peer_text(text), shown) << text.substr(0, 300);
}

} // namespace
