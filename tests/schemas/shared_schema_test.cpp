// The shared records on the wire: protoc as an independent encoder, required
// fields, numbers that are no enumeration value, and the list encodings.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "common/enum_lex.h"
#include "incident.pb.h"
#include "list.pb.h"
#include "password.pb.h"
#include "protocol.pb.h"
#include "proxy.pb.h"
#include "rules.pb.h"
#include "scan_report.pb.h"
#include "threat.pb.h"
#include "tests/schemas/wire_text.h"
#include "url_category.pb.h"
#include "vpnd_mode.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// "08 09" -> the two bytes 0x08 0x09.
std::string from_hex(const std::string& hex)
{
    // Steps three characters at a time, two hex digits and a space, and the i + 1 bound stops
    // before a lone trailing digit. For "08 09", i = 0 reads "08", i = 3 reads "09" and i = 6 ends
    // the loop. An empty string yields no bytes, and std::stoi throws std::invalid_argument when a
    // pair starts with no hex digit.
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// An empty instance of a generated message, found by its full name.
std::unique_ptr<Message> new_message(const std::string& full_name)
{
    // Only types whose generated code is linked into this test are in the generated pool. A
    // misspelt name throws here instead of letting a null descriptor reach GetPrototype.
    const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
    if (type == nullptr)
        throw std::runtime_error("no generated message " + full_name);
    // GetPrototype gives the factory-owned default instance, which must be neither changed nor
    // freed. New makes a separate empty instance that the unique_ptr owns.
    return std::unique_ptr<Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// The generated message of `full_name` read from text format, required fields
// or not.
std::unique_ptr<Message> from_text(const std::string& full_name, const std::string& text)
{
    auto message = new_message(full_name);
    google::protobuf::TextFormat::Parser parser;
    // Without partial parsing, text that leaves a required field unset would fail here, and the
    // required-field cases could never build their incomplete records.
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(text, message.get()))
        throw std::runtime_error("bad text for " + full_name + ": " + text);
    return message;
}

// One encoding case: the schema file as protoc finds it under the schema folder, the full message
// name, the message in text format, and the expected bytes in to_hex's spaced upper-case form.
struct wire_case_t {
    const char* file;
    const char* type;
    const char* text;
    const char* hex;
};

// protoc, reading the schema files on its own, and the generated code agree on
// the bytes, and both give the layout that peers rely on.
TEST(SharedSchemaWire, ProtocAndGeneratedCodeWriteTheSameBytes)
{
    // Each case is checked twice against one fixed hex string: once through protoc reading the
    // schema, and once through the generated classes.
    const wire_case_t cases[] = {
        {"error.proto", "ox.Error", "code: EC_NOT_READY", "08 09"},
        // Repeated enumerations are written unpacked.
        {"list.proto", "ox.UrlCategoryList", "item: UC_CHATS item: UC_BLACK_LIST", "08 09 08 14"},
        {"divert.proto", "ox.InputDivert", "type: AUTO protected_ports: 80 protected_ports: 443",
         "08 02 20 50 20 BB 03"},
        // Object names, fingerprints and log lines are bytes, not UTF-8 text.
        {"scan_report.proto", "ox.ScanReport", R"(object: "\377" core_fingerprint: "\001" log: "\376")",
         "0A 01 FF 72 01 01 AA 01 01 FE"},
        {"rules.proto", "ox.RuleCondition", "negative: false direction: D_RESPONSE", "08 00 A8 01 02"},
        {"rules.proto", "ox.RuleAction", "_match {} pass {}", "0A 00 4A 00"},
        {"incident.proto", "ox.NetIncident", "origin: APP_GATED origin_pid: 7 connection_block {}",
         "08 29 10 07 52 00"},
        {"incident.proto", "ox.MailIncident", "spam {} action: QUARANTINED", "3A 00 A0 01 05"},
        {"token_passport.proto", "ox.TokenPassport", R"(app: APP_CLAMD pid: 5 ttyname: "t")",
         "08 14 10 05 22 01 74"},
        {"auth.proto", "ox.AuthOptions", R"(origin: APP_COMMAND_LINE_TOOL pid: 5 user: "u" password: "")",
         "08 AC 02 10 05 1A 01 75 22 00"},
        {"update.proto", "ox.UpdateInfo",
         R"(use_global_system: true version_info { version: "1" news_url: "u" current_version_outdated: false })",
         "08 01 AA 01 08 0A 01 31 12 01 75 18 00"},
        {"hqconnection.proto", "ox.HQConnection", R"(server: "s" public_key: "" newbie: true)",
         "0A 01 73 1A 00 40 01"},
    };
    for (const auto& [file, type, text, hex] : cases) {
        SCOPED_TRACE(type);
        // protoc_encode throws std::runtime_error when protoc fails or rejects the text, and gtest
        // reports that as a failure of the whole test.
        EXPECT_EQ(to_hex(protoc_encode(file, type, text)), hex);
        std::string generated;
        // SerializeToString refuses a record with a required field unset, so each text here must
        // give every required field. ASSERT stops the loop because the hex comparison would then
        // be meaningless.
        ASSERT_TRUE(from_text(type, text)->SerializeToString(&generated));
        EXPECT_EQ(to_hex(generated), hex);
    }
}

// text is a std::string so that cases can be built by appending to the shared threat prefix.
struct init_case_t {
    const char* type;
    std::string text;
    bool initialized;
};

// A record that lacks a required field anywhere in its tree does not parse.
TEST(SharedSchemaWire, MissingRequiredFieldsFailTheParse)
{
    // These fields make an ox.FileThreat complete apart from its report. The trailing space keeps
    // the appended text a separate token.
    const std::string threat = "threat_id: 1 detection_time: 2 stat { dev: 1 ino: 2 } "
                               "origin: APP_FILE_CHECK origin_pid: 3 ";
    // Cases mostly come in pairs that differ by one field, so a pair shows which field is
    // required; for example, ox.Error is rejected empty and accepted once code is set. An absent
    // sub-message is not checked, but once present its own required fields are checked at any
    // depth, as ox.RuleSet with rule {} against rule { action {} } shows.
    const init_case_t cases[] = {
        {"ox.Error", "", false},
        {"ox.Error", "code: EC_OK", true},
        {"ox.Log", "", false},
        {"ox.Log", "type: SYSLOG", true},
        {"ox.LexMap", R"(option { key: "A" map { option { value {} } } })", false},
        {"ox.LexMap", R"(option { key: "A" map { option { key: "B" } } })", true},
        {"ox.SetOptionResultItem", R"(option: "Update.UpdateInterval")", false},
        {"ox.IPList", "net_list {}", false},
        {"ox.IPList", "net_list {} addr_list {}", true},
        {"ox.IPSocket", "", false},
        {"ox.IPSocket", R"(address: "" port: 0)", true},
        {"ox.AnySocket", R"(ip { address: "::1" })", false},
        {"ox.AnySocket", R"(local: "/run/s")", true},
        {"ox.AnySocket", "", true},
        {"ox.LocalUser", "", true},
        {"ox.Password", R"(password: "x")", false},
        {"ox.Password", R"(type: NONE password: "x")", true},
        {"ox.StringPair", R"(first: "a")", false},
        {"ox.StringPair", R"(first: "" second: "")", true},
        {"ox.RuleSet", "rule {}", false},
        {"ox.RuleSet", "rule { action {} }", true},
        {"ox.RuleCondition", "src_ip_in_list { net_list {} }", false},
        {"ox.RuleCondition", R"(connection_match_by_ip { item { first: ".*" } })", false},
        {"ox.RuleAction", R"(add_header { name: "X" })", false},
        {"ox.RuleAction", R"(add_header { name: "X" value: "" })", true},
        {"ox.RuleAction", R"(change_header { value_components { literal: "v" } })", false},
        {"ox.RuleAction", R"(change_header { name: "X" })", true},
        {"ox.RuleVariable", R"(src_address { address: "1.2.3.4" })", false},
        {"ox.FileThreat", threat + R"(report { object: "/f" })", true},
        {"ox.FileThreat", threat + R"(report { object: "/f" } history { action: FILE_ACTION_CURE action_time: 4 })",
         false},
        {"ox.FileThreat", threat + R"(report { object: "/f" item { object: "m" virus { type: SE_JOKE } } })", false},
        {"ox.FileStat", "dev: 1 ino: 2 xattr { name: \"user.x\" }", false},
        {"ox.UpdateInfo", "use_global_system: true progress { stage: CHECKING attempt_id: 1 }", false},
        {"ox.UpdateInfo", "use_global_system: true last_attempt { attempt_id: 1 time: 2 exit_code: EC_OK }", false},
        {"ox.InstallRequest", R"(to_place { source: "/a" })", false},
        {"ox.InstallRequest", "", true},
        {"ox.NetIncident", R"(origin: APP_GATED origin_pid: 1 http_block { url: "u" direction: REQUEST })", false},
        {"ox.NetIncident", "origin: APP_GATED origin_pid: 1", true},
        {"ox.NetIncident", "origin: APP_MAILD origin_pid: 1 mail_incident { viruses { scan_report {} } }", false},
        {"ox.Question", R"(serial: 1 origin: APP_GATED connection { exe_path: "/bin/x" })", false},
        {"ox.Answer", "serial: 1 action {}", false},
        {"ox.Message", "acquisition_time: 1", false},
        {"ox.AuthOptions", R"(origin: APP_COMMAND_LINE_TOOL pid: 1 user: "u")", false},
        {"ox.TokenPassport", "app: APP_CLAMD", false},
        {"ox.HQConnection", "", true},
        {"ox.RemoteUser", "", true},
    };
    for (const auto& [type, text, initialized] : cases) {
        SCOPED_TRACE(std::string(type) + " { " + text + " }");
        std::string bytes;
        // SerializePartialToString writes the record even when required fields are unset, so
        // incomplete records reach the parser as a peer would send them.
        ASSERT_TRUE(from_text(type, text)->SerializePartialToString(&bytes));
        // ParseFromString returns false when the bytes decode but leave a required field unset,
        // and that outcome is what each case predicts.
        EXPECT_EQ(new_message(type)->ParseFromString(bytes), initialized);
    }
}

// unset_field names the enumeration field that the unknown number fails to set. initialized tells
// whether the record is still complete without that field.
struct unknown_case_t {
    const char* type;
    const char* hex;
    const char* unset_field;
    bool initialized;
};

// A number that is no value of its enumeration leaves the field unset, keeps the
// number among the unknown fields and is written back when forwarded (after the
// known fields, so each case puts it last).
TEST(SharedSchemaWire, UnknownEnumerationNumbersAreKeptAndForwarded)
{
    // Where initialized is false the enumeration field is required, so dropping its number leaves
    // the record incomplete. ox.Log is an example: the required-field test rejects it empty and
    // accepts it with type set.
    const unknown_case_t cases[] = {
        {"ox.ScanReport", "0A 01 61 38 2B", "error", true},  // error 43
        {"ox.Virus", "12 01 76 08 09", "type", false},         // type 9
        {"ox.Log", "08 05", "type", false},
        {"ox.Password", "08 04", "type", false},
        {"ox.Connection", "08 03", "divert", true},
        {"ox.HttpBlock", "0A 01 75 18 00 10 03", "direction", false},
        {"ox.RuleCondition", "A8 01 03", "direction", true},
        {"ox.RuleVariable", "68 00", "divert", true},
        {"ox.UpdateProgress", "10 01 28 01 08 05", "stage", false},
        {"ox.TokenPassport", "10 01 08 2E", "app", false},  // 46 is no application
        {"ox.FileOperation", "08 01 10 02 18 2E", "result", false},
    };
    for (const auto& [type, hex, unset_field, initialized] : cases) {
        SCOPED_TRACE(type);
        const std::string bytes = from_hex(hex);
        auto message = new_message(type);
        // The full parse only checks completeness. The partial parse that follows clears the
        // message and decodes the same bytes again, so the checks below hold for complete and
        // incomplete cases alike.
        EXPECT_EQ(message->ParseFromString(bytes), initialized);
        ASSERT_TRUE(message->ParsePartialFromString(bytes));
        const auto* field = message->GetDescriptor()->FindFieldByName(unset_field);
        ASSERT_NE(field, nullptr);
        // The number is not stored in the field, so HasField is false and the getter would return
        // the field's default.
        EXPECT_FALSE(message->GetReflection()->HasField(*message, field));
        // Exactly one unknown field is kept: the dropped number, together with its field number,
        // so it can be written back.
        EXPECT_EQ(message->GetReflection()->GetUnknownFields(*message).field_count(), 1);
        // Partial serialization is needed for the cases whose required field was dropped. Matching
        // the input hex shows the number is forwarded unchanged.
        EXPECT_EQ(to_hex(message->SerializePartialAsString()), hex);
    }
}

TEST(SharedSchemaWire, UnknownVirusTypeRejectsTheEnclosingThreat)
{
    ox::FileThreat threat;
    threat.set_threat_id(1);
    threat.set_detection_time(2);
    threat.mutable_report()->set_object("/tmp/a.zip");
    auto* item = threat.mutable_report()->add_item();
    item->set_object("eicar.com");
    auto* virus = item->add_virus();
    virus->set_name("EICAR");
    // Writes 9, which VirusType_IsValid rejects, under the type field's number straight into the
    // unknown fields. This gives the same bytes a set type would, with a value the receiver cannot
    // store.
    virus->mutable_unknown_fields()->AddVarint(ox::Virus::kTypeFieldNumber, 9);
    threat.mutable_stat()->set_dev(1);
    threat.mutable_stat()->set_ino(2);
    threat.set_origin(ox::APP_FILE_CHECK);
    threat.set_origin_pid(3);

    // Partial serialization is needed because the virus has no known type, and a full
    // serialization would refuse the record.
    const std::string bytes = threat.SerializePartialAsString();
    ox::FileThreat received;
    EXPECT_FALSE(received.ParseFromString(bytes));
    // The error string is the dotted path, with indices, to the unset required field three levels
    // down, here the type dropped on receipt.
    EXPECT_EQ(received.InitializationErrorString(), "report.item[0].virus[0].type");
}

TEST(SharedSchemaWire, EnumerationListsReadPackedAndDropUnknownItems)
{
    ox::UrlCategoryList packed;
    // The input is the packed form of the same two items that the serializer writes back unpacked.
    // So both forms are read, but only the unpacked one is written.
    ASSERT_TRUE(packed.ParseFromString(from_hex("0A 02 09 14")));
    EXPECT_EQ(to_hex(packed.SerializeAsString()), "08 09 08 14");

    ox::MailIncident_UrlCategories categories;
    ASSERT_TRUE(categories.ParseFromString(from_hex("0A 02 01 0D")));
    EXPECT_EQ(to_hex(categories.SerializeAsString()), "08 01 08 0D");

    ox::ProtocolList protocols;
    // 5 is no Protocol value, as ValidNumbers checks, so the middle item is dropped and the two
    // known items keep their order.
    ASSERT_TRUE(protocols.ParseFromString(from_hex("08 01 08 05 08 04")));
    ASSERT_EQ(protocols.item_size(), 2);
    EXPECT_EQ(protocols.item(0), ox::SMTP);
    EXPECT_EQ(protocols.item(1), ox::HTTP);
}

TEST(SharedSchemaWire, BinaryFieldsAreBytes)
{
    // Bytes and string fields both map to std::string in C++, so only the descriptor tells them
    // apart.
    const std::pair<const char*, const char*> fields[] = {
        {"ox.ScanReport", "object"},     {"ox.ScanReport", "core_fingerprint"}, {"ox.ScanReport", "log"},
        {"ox.XAttr", "value"},           {"ox.FileStat", "finder_info"},        {"ox.FileStat", "ext_finder_info"},
        {"ox.Message", "logotype_bmp_file"}, {"ox.HQConnection", "public_key"},
    };
    for (const auto& [type, name] : fields) {
        const auto* field = new_message(type)->GetDescriptor()->FindFieldByName(name);
        ASSERT_NE(field, nullptr) << type << "." << name;
        EXPECT_EQ(field->type(), FieldDescriptor::TYPE_BYTES) << type << "." << name;
    }
}

// Each nested report counts towards the parser's recursion limit of 100.
TEST(SharedSchemaWire, ReportTreeDeeperThanTheRecursionLimitFailsToParse)
{
    // Builds the tree inside out: the innermost report comes first, then depth times a new outer
    // report takes the previous one as its only item. So nested(d) holds d + 1 reports, d of them
    // below the root.
    const auto nested = [](int depth) {
        ox::ScanReport report;
        report.set_object("o");
        for (int i = 0; i < depth; ++i) {
            ox::ScanReport outer;
            outer.set_object("o");
            *outer.add_item() = std::move(report);
            report = std::move(outer);
        }
        return report.SerializeAsString();
    };
    ox::ScanReport parsed;
    // nested(100) puts 100 reports below the root and parses; one more level passes the limit, and
    // ParseFromString returns false.
    EXPECT_TRUE(parsed.ParseFromString(nested(100)));
    EXPECT_FALSE(parsed.ParseFromString(nested(101)));
}

TEST(SharedSchemaEnums, ValidNumbers)
{
    // IsValid is the generated check a parser applies before storing an enumeration number. These
    // numbers, 0 among them, are no UrlCategory value, while 20 is.
    for (int number : {14, 15, 19, 21, 0})
        EXPECT_FALSE(ox::UrlCategory_IsValid(number)) << number;
    EXPECT_TRUE(ox::UrlCategory_IsValid(20));
    EXPECT_FALSE(ox::Protocol_IsValid(0));
    EXPECT_FALSE(ox::Protocol_IsValid(5));
    // 43 and 9 are the numbers that the unknown-enumeration cases use for ScanReport error and
    // Virus type.
    EXPECT_FALSE(ox::ScanError_IsValid(43));
    EXPECT_FALSE(ox::VirusType_IsValid(9));
    EXPECT_TRUE(ox::VPNDMode_IsValid(ox::VN_MODE_OFF));
}

TEST(SharedSchemaEnums, TextsComeFromLexElseTheName)
{
    // cf_enum_lex returns a value's lex text when it has one, as for SE_JOKE, and otherwise the
    // value's own name, as for PROXY_TYPE_HTTP and HttpBlock::REQUEST.
    EXPECT_EQ(cf_enum_lex(ox::SE_JOKE), "Joke program");
    EXPECT_EQ(cf_enum_lex(ox::SE_ARCH_NO_MEMORY), "Not enough memory to process archive");
    EXPECT_EQ(cf_enum_lex(ox::UC_OWNERS_NOTICE), "Copyright owner's notice");
    EXPECT_EQ(cf_enum_lex(ox::Password::HMAC), "HMAC");
    EXPECT_EQ(cf_enum_lex(ox::D_RESPONSE), "response");
    EXPECT_EQ(cf_enum_lex(ox::Proxy::PROXY_TYPE_HTTP), "PROXY_TYPE_HTTP");
    EXPECT_EQ(cf_enum_lex(ox::HttpBlock::REQUEST), "REQUEST");
}

} // namespace
