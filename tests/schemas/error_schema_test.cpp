/*
 * Pins ox::Error's wire form: code serializes as varint field 1, and a record lacking code fails
 * to parse.
 */
#include <gtest/gtest.h>

#include "error.pb.h"

namespace {

TEST(ErrorSchema, EncodesCodeAsVarintField1)
{
    ox::Error error;
    error.set_code(ox::EC_NOT_READY);
    EXPECT_EQ(error.SerializeAsString(), std::string("\x08\x09", 2));
}

TEST(ErrorSchema, RecordWithoutCodeFailsToParse)
{
    ox::Error error;
    EXPECT_FALSE(error.ParseFromString(std::string("\x12\x01x", 3)));
}

} // namespace
