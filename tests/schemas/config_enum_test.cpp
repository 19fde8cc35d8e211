/*
 * Pins every configuration enumeration to its declared names, numbers and INI spellings, and shows
 * how proto2 reads enum fields that are unset or that carry an undeclared number. Each enum_row_t
 * lists one enumeration's values in declaration order, and the parameterized ConfigEnum test walks
 * the descriptor index by index against it, including the ox::lex option. Two plain tests then
 * read defaults from fresh configs and round-trip one undeclared wire value.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "annotation.pb.h"
#include "hqagent_config.pb.h"
#include "linux_warden_config.pb.h"
#include "lookupd_config.pb.h"
#include "smb_warden_config.pb.h"
#include "snmpd_config.pb.h"

namespace {

using google::protobuf::EnumDescriptor;

// One expected value, matched by position against the descriptor's values.
struct value_t {
    std::string name;
    int number;
    std::string lex; // empty: the value has no lex option
};

// The values list must cover the whole enumeration, because counts are compared before any value
// is.
struct enum_row_t {
    const EnumDescriptor* type;
    std::vector<value_t> values; // in declaration order
};

// gtest calls this to print a parameter, so a failure shows the enum's full name instead of raw
// struct bytes.
void PrintTo(const enum_row_t& row, std::ostream* out)
{
    *out << row.type->full_name();
}

// The INI spelling of every value, and the declaration order: the first
// value is what an unset field reads as.
class ConfigEnum : public testing::TestWithParam<enum_row_t> {};

TEST_P(ConfigEnum, ValuesInOrderWithTheirTexts)
{
    const enum_row_t& row = GetParam();
    ASSERT_EQ(row.type->value_count(), static_cast<int>(row.values.size())) << row.type->full_name();
    for (int i = 0; i < row.type->value_count(); ++i) {
        const auto* value = row.type->value(i);
        const value_t& expected = row.values[i];
        EXPECT_EQ(value->name(), expected.name) << row.type->full_name();
        EXPECT_EQ(value->number(), expected.number) << value->full_name();
        // An empty expected text requires the option to be absent; the next check then sees the
        // extension's default and compares it with that same empty text.
        EXPECT_EQ(value->options().HasExtension(ox::lex), !expected.lex.empty()) << value->full_name();
        EXPECT_EQ(value->options().GetExtension(ox::lex), expected.lex) << value->full_name();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllEnumerations, ConfigEnum,
    testing::Values(
        enum_row_t{ox::MobileMode_descriptor(), {{"ON", 0, "On"}, {"OFF", 1, "Off"}, {"AUTO", 2, "Auto"}}},
        enum_row_t{ox::CertCheckMode_descriptor(),
                   {{"CCM_NO", 0, "No"}, {"CCM_YES", 1, "Yes"}, {"CCM_ALLOW", 2, "Allow"}, {"CCM_TRY", 3, "Try"}}},
        enum_row_t{ox::LinuxWardenMode_descriptor(),
                   {{"LWM_AUTO", 0, "Auto"}, {"LWM_FANOTIFY", 1, "Fanotify"}, {"LWM_LKM", 2, "LKM"}}},
        enum_row_t{ox::SMBThreatAction_descriptor(),
                   {{"SMB_PASS", 1, "Pass"},
                    {"SMB_BLOCK", 2, "Block"},
                    {"SMB_CURE", 3, "Cure"},
                    {"SMB_QUARANTINE", 4, "Quarantine"},
                    {"SMB_DELETE", 5, "Delete"}}},
        enum_row_t{ox::SNMPVersion_descriptor(), {{"SNMP_V2C", 2, "V2c"}, {"SNMP_V3", 3, "V3"}}},
        enum_row_t{ox::SNMPV3Auth::Type_descriptor(), {{"NONE", 1, ""}, {"MD5", 2, ""}, {"SHA", 3, ""}}},
        enum_row_t{ox::SNMPV3Privacy::Type_descriptor(), {{"NONE", 1, ""}, {"DES", 2, ""}, {"AES128", 3, ""}}}),
    [](const testing::TestParamInfo<enum_row_t>& info) {
        // gtest parameter names accept only letters, digits and underscores, so dots become
        // underscores: ox.SNMPV3Auth.Type gives ox_SNMPV3Auth_Type.
        std::string name = info.param.type->full_name();
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ConfigEnum, UnsetFieldsReadAsTheFirstValue)
{
    // In proto2 an unset enum field reads its first declared value, so on_known_virus reads
    // SMB_PASS, whose number is 1, rather than any value numbered 0.
    EXPECT_EQ(ox::HQAgentConfig().mobile_mode(), ox::ON);
    EXPECT_EQ(ox::SMBWardenConfig().on_known_virus(), ox::SMB_PASS);
    EXPECT_EQ(ox::SNMPDConfig().snmp_version(), ox::SNMP_V2C);
    EXPECT_EQ(ox::LinuxWardenConfig().mode(), ox::LWM_AUTO);
}

TEST(ConfigEnum, UndeclaredNumberOnTheWireLeavesTheFieldUnset)
{
    // snmp_version = 1 (field 10): SNMP version 1 does not exist.
    ox::SNMPDConfig config;
    ASSERT_TRUE(config.ParseFromString(std::string("\x50\x01", 2)));
    // proto2 keeps an undeclared enum number among the unknown fields instead of failing the
    // parse, so the field itself reads as unset.
    EXPECT_FALSE(config.has_snmp_version());
    EXPECT_EQ(config.GetReflection()->GetUnknownFields(config).field_count(), 1);
    // Serialization writes the unknown field back out, so the bytes survive the round trip
    // unchanged.
    EXPECT_EQ(config.SerializeAsString(), std::string("\x50\x01", 2));
}

} // namespace
