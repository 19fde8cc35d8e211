/*
 * Checks configuration encoding from both sides: bytes written by the generated C++ classes and
 * bytes that protoc encodes from text, with both compared to a fixed hex string. Parameterized
 * rows cover individual component fields and the extension key each application uses inside
 * ox.AppConfig. Two further tests parse raw bytes directly. One shows that a number with no field
 * stays an unknown field. The other shows that a keyed item lacking its tag fails to parse.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cf_config_bundle.pb.h"
#include "tests/schemas/wire_text.h"

namespace {

// The bundle imports every configuration schema, so protoc knows every
// configuration type and every extension of ox.AppConfig.
std::string protoc_encode_config(const std::string& type, const std::string& text)
{
    return protoc_encode("cf_config_bundle.proto", type, text);
}

struct encoding_row_t {
    std::string name;
    std::string type;
    std::string text;
    // Built lazily by each row's lambda, so construction happens inside the test body, where a
    // failure is reported against that row.
    std::function<std::string()> generated;
    // Space-separated hex bytes; for example, "F0 01 B0 EA 01" is key 240 (field 30, varint)
    // followed by 30000 written as a three-byte varint.
    std::string expected;
};

// googletest uses this overload when printing a failing parameter, so output shows the text form
// instead of the struct's raw bytes.
void PrintTo(const encoding_row_t& row, std::ostream* out)
{
    *out << row.type << " {" << row.text << "}";
}

template <typename Message> std::string serialized(const std::function<void(Message&)>& fill)
{
    Message message;
    fill(message);
    return message.SerializeAsString();
}

class ConfigEncoding : public testing::TestWithParam<encoding_row_t> {};

TEST_P(ConfigEncoding, GeneratedCodeAndProtocAgreeOnTheBytes)
{
    const encoding_row_t& row = GetParam();
    // Both encoders must match the same expected string, so a disagreement shows which side
    // diverged.
    EXPECT_EQ(to_hex(row.generated()), row.expected);
    EXPECT_EQ(to_hex(protoc_encode_config(row.type, row.text)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contract, ConfigEncoding,
    testing::Values(
        encoding_row_t{"ICAPDStart", "ox.ICAPDConfig", "start: true",
                       [] { return serialized<ox::ICAPDConfig>([](auto& m) { m.set_start(true); }); }, "20 01"},
        encoding_row_t{"VPNDStart", "ox.VPNDConfig", "start: true",
                       [] { return serialized<ox::VPNDConfig>([](auto& m) { m.set_start(true); }); }, "28 01"},
        encoding_row_t{"MeshDStart", "ox.MeshDConfig", "start: true",
                       [] { return serialized<ox::MeshDConfig>([](auto& m) { m.set_start(true); }); },
                       "D0 3E 01"},
        encoding_row_t{"SNMPDVersion", "ox.SNMPDConfig", "snmp_version: SNMP_V3",
                       [] { return serialized<ox::SNMPDConfig>([](auto& m) { m.set_snmp_version(ox::SNMP_V3); }); },
                       "50 03"},
        encoding_row_t{"SNMPV3AuthNone", "ox.SNMPV3Auth", "type: NONE phrase: \"\"",
                       [] {
                           return serialized<ox::SNMPV3Auth>([](auto& m) {
                               m.set_type(ox::SNMPV3Auth::NONE);
                               m.set_phrase("");
                           });
                       },
                       "08 01 12 00"},
        encoding_row_t{"LinuxGUIScanTimeout", "ox.LinuxGUIConfig", "scan_timeout: 30000",
                       [] { return serialized<ox::LinuxGUIConfig>([](auto& m) { m.set_scan_timeout(30000); }); },
                       "F0 01 B0 EA 01"},
        encoding_row_t{"MacGUIScanTimeout", "ox.MacGUIConfig", "scan_timeout: 30000",
                       [] { return serialized<ox::MacGUIConfig>([](auto& m) { m.set_scan_timeout(30000); }); },
                       "80 02 B0 EA 01"},
        encoding_row_t{"GateDClientSocket", "ox.GateDConfig", "client_socket_path: \"/x\"",
                       [] {
                           return serialized<ox::GateDConfig>([](auto& m) { m.set_client_socket_path("/x"); });
                       },
                       "E2 44 02 2F 78"}),
    [](const testing::TestParamInfo<encoding_row_t>& info) { return info.param.name; });

// The key under which ox.AppConfig carries a component's configuration.
class AppConfigExtensionKey : public testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(AppConfigExtensionKey, GeneratedCodeAndProtocAgree)
{
    const auto& [app, key] = GetParam();
    // The extension is looked up by the application's number, so the extension's field number must
    // equal the Application value.
    const google::protobuf::FieldDescriptor* extension =
        google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(ox::AppConfig::descriptor(), app);
    ASSERT_NE(extension, nullptr);

    ox::AppConfig config;
    config.set_app(static_cast<ox::Application>(app));
    // MutableMessage creates the extension as an empty message, so serialization writes its key
    // followed by length 0.
    config.GetReflection()->MutableMessage(&config, extension);
    const std::string generated = config.SerializeAsString();
    // Extensions come before `app` (1000): the key, then the empty message.
    EXPECT_EQ(to_hex(generated).substr(0, key.size() + 3), key + " 00");

    // Square brackets name an extension in protobuf text form; the empty braces match the empty
    // message set above.
    const std::string text = "app: " + ox::Application_Name(config.app()) + " [" + extension->full_name() + "] {}";
    EXPECT_EQ(protoc_encode_config("ox.AppConfig", text), generated);
}

INSTANTIATE_TEST_SUITE_P(Contract, AppConfigExtensionKey,
                         testing::Values(std::make_pair(21, "AA 01"), std::make_pair(200, "C2 0C"),
                                         std::make_pair(100, "A2 06"), std::make_pair(8, "42"),
                                         std::make_pair(7, "3A"), std::make_pair(51, "9A 03"),
                                         std::make_pair(52, "A2 03")),
                         [](const testing::TestParamInfo<std::pair<int, std::string>>& info) {
                             return "App" + std::to_string(info.param.first);
                         });

TEST(ConfigEncoding, MailDFrontEndGapIsUnknownOnTheWire)
{
    // Field 32 would be offset +2 of the milter block, which does not exist.
    ox::MailDConfig config;
    // Bytes 0x80 0x02 are key 256, that is field 32 as a varint, with value 7. MailDConfig has no
    // field 32, so the value is kept as unknown.
    ASSERT_TRUE(config.ParseFromString(std::string("\x80\x02\x07", 3)));
    // The unknown field is kept and written back, so the size stays at the three input bytes.
    EXPECT_EQ(config.ByteSizeLong(), 3u);
    EXPECT_EQ(config.GetReflection()->GetUnknownFields(config).field_count(), 1);
    std::vector<const google::protobuf::FieldDescriptor*> set_fields;
    config.GetReflection()->ListFields(config, &set_fields);
    EXPECT_TRUE(set_fields.empty());
}

TEST(ConfigEncoding, KeyedElementWithoutTagFailsToParse)
{
    // endpoint (400) holding one item whose only field is read_timeout = 1.
    ox::ClamdConfig config;
    // The single item holds only field 2 = 1. Without the item's tag field, the required check
    // fails the whole parse.
    EXPECT_FALSE(config.ParseFromString(std::string("\x82\x19\x04\x0A\x02\x10\x01", 7)));
    // The item adds key 0xC2 0x3E, which is field 1000, length-delimited, carrying "lo"; with the
    // tag present, the same read_timeout parses.
    EXPECT_TRUE(config.ParseFromString(std::string("\x82\x19\x09\x0A\x07\x10\x01\xC2\x3E\x02lo", 12)));
    ASSERT_EQ(config.endpoint().item_size(), 1);
    EXPECT_EQ(config.endpoint().item(0).tag(), "lo");
}

} // namespace
