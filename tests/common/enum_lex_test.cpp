/*
 * Tests the text lookup of protobuf enum values, in both directions.
 */
#include <gtest/gtest.h>

#include "application.pb.h"
#include "common/enum_lex.h"
#include "error.pb.h"

namespace {

TEST(EnumLex, TextsOfValues)
{
    EXPECT_EQ(cf_enum_lex(ox::EC_BAD_MESSAGE_SIZE), "Invalid IPC message size");
    EXPECT_EQ(cf_enum_lex(ox::APP_GENERIC), "APP_GENERIC");
    EXPECT_EQ(cf_enum_lex(ox::APP_LOTUS), "Vodod");
    // A number with no enumerator is printed in decimal.
    EXPECT_EQ(cf_enum_lex(static_cast<ox::ErrorCode>(57)), "57");
}

TEST(EnumLex, FindsByTextIgnoringAsciiCase)
{
    const auto& codes = *ox::ErrorCode_descriptor();
    // Matching ignores ASCII case only.
    for (const char* text : {"Invalid IPC message size", "INVALID IPC MESSAGE SIZE", "invalid ipc message size"}) {
        const auto* found = cf_enum_find_lex(codes, text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(found->number(), 7);
    }
    // A trailing space, the number and the enumerator name all miss, because only the text is
    // matched.
    EXPECT_EQ(cf_enum_find_lex(codes, "Invalid IPC message size "), nullptr);
    EXPECT_EQ(cf_enum_find_lex(codes, "7"), nullptr);
    EXPECT_EQ(cf_enum_find_lex(codes, "EC_BAD_MESSAGE_SIZE"), nullptr);

    const auto& apps = *ox::Application_descriptor();
    ASSERT_NE(cf_enum_find_lex(apps, "app_generic"), nullptr);
    // A value whose text is its own name is found by that name in any case.
    EXPECT_EQ(cf_enum_find_lex(apps, "app_generic")->number(), 99);
    EXPECT_EQ(cf_enum_find_lex(apps, "redidovo")->number(), 6);
}

} // namespace
