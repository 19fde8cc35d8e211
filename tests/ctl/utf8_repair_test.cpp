// Object names that are not valid UTF-8.
#include <gtest/gtest.h>

#include "ctl/utf8_repair.h"
#include "scan_report.pb.h"

namespace {

TEST(utf8_repair, validity_follows_the_shortest_form_rules)
{
    struct case_t {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xd0\xa2\xd0\xb5", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xc0\xaf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xd0", false},              // cut short
        {"\x80", false},
        {"\xe2\x82\x28", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(utf8_repair, the_charset_with_most_letters_wins)
{
    // "Тест" in CP866 and in WINDOWS-1251.
    EXPECT_EQ(repair_utf8_text("\x92\xa5\xe1\xe2"), "Тест");
    EXPECT_EQ(repair_utf8_text("\xd2\xe5\xf1\xf2"), "Тест");
    // "Тест" in KOI8-R reads as four CP866 letters too: the earlier charset wins a tie.
    EXPECT_EQ(repair_utf8_text("\xf4\xc5\xd3\xd4"), "фЕУФ");
    // 0xFF is no letter in CP866, so the next charset's reading wins.
    EXPECT_EQ(repair_utf8_text("\xff"), "я");
}

TEST(utf8_repair, nested_items_are_repaired_too)
{
    ox::ScanReport report;
    report.set_object("/valid");
    report.add_item()->add_item()->set_object("\x92\xa5\xe1\xe2");
    repair_report_utf8(report);
    EXPECT_EQ(report.object(), "/valid");
    EXPECT_EQ(report.item(0).item(0).object(), "Тест");
}

} // namespace
