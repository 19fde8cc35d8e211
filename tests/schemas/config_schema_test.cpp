/*
 * Checks that each component's configuration message is bound to the right application number, INI
 * section and AppConfig extension, and that its fields carry exactly the expected ox::hint
 * annotations. config_rows() builds one static table; it drives the parameterized ConfigSchema
 * suite and is reused by the plain tests that look at start fields and at whole files.
 * expect_hints compares a message with a name-to-hint map in both directions. The remaining tests
 * pin field numbers that break the usual pattern, numbers that must stay unused, the keyed list
 * elements and their wrappers, and file-wide rules on defaults, syntax, package and required
 * labels.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "annotation.pb.h"
#include "cf_config_bundle.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

using hints_t = std::map<std::string, ox::LexHint>;

// The binding of one configuration message to its component and section,
// and the hint of every field that has one (every other field has none).
struct config_row_t {
    const Descriptor* message;
    // Expected value of the ox::app option; the tests also use it as the AppConfig extension
    // number and as the number of an ox::Application value.
    int app;
    std::string section;
    // Extension name without its package; the test prefixes ox. before comparing it with the full
    // name.
    std::string extension;
    // Only fields that have a hint are listed; expect_hints requires every other field to read
    // ox::NONE.
    hints_t hints;
};

// Lets gtest print a failing parameter as the message's full name.
void PrintTo(const config_row_t& row, std::ostream* out)
{
    *out << row.message->full_name();
}

// Hints shared by MailD's front ends, with the prefix put in front of each field name: milter_
// gives milter_scan_timeout as TIME and milter_heuristic_analysis as ONOFF.
hints_t front_end_hints(const std::string& prefix)
{
    return {{prefix + "scan_timeout", ox::TIME}, {prefix + "heuristic_analysis", ox::ONOFF}};
}

// Takes hints by value and adds into that copy; std::map::insert leaves an existing key untouched,
// so on a duplicate name the hint already in hints wins.
hints_t merged(hints_t hints, const hints_t& more)
{
    hints.insert(more.begin(), more.end());
    return hints;
}

const std::vector<config_row_t>& config_rows()
{
    // A function-local static, built on the first call and returned by reference, so the suite
    // instantiation and the later tests iterate the same rows and descriptor pointers. The MailD
    // row merges four fixed entries with three prefixed pairs; every key is distinct, so it ends
    // with 4 + 3 × 2 = 10 hints.
    static const std::vector<config_row_t> rows = {
        {ox::RootConfig::descriptor(), 1, "Root", "vadodor_config",
         {{"public_socket_path", ox::ABSPATH}, {"admin_socket_path", ox::ABSPATH},
          {"core_engine_path", ox::ABSPATH}, {"virus_base_dir", ox::ABSPATH}, {"wcb_dir", ox::ABSPATH},
          {"version_dir", ox::ABSPATH}, {"antispam_core_path", ox::ABSPATH}, {"cache_dir", ox::ABSPATH},
          {"temp_dir", ox::ABSPATH}, {"run_dir", ox::ABSPATH}, {"var_lib_dir", ox::ABSPATH}}},
        {ox::SEConfig::descriptor(), 2, "ScanEngine", "se_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"fixed_socket_path", ox::ABSPATH},
          {"watchdog_interval", ox::TIME}, {"buffered_io", ox::ONOFF}}},
        {ox::FCheckConfig::descriptor(), 3, "FileCheck", "filecheck_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"max_cache_size", ox::SIZE},
          {"rescan_interval", ox::TIME}}},
        {ox::UpdateConfig::descriptor(), 4, "Update", "update_config",
         {{"exe_path", ox::ABSPATH}, {"update_interval", ox::TIME}, {"network_timeout", ox::TIME},
          {"retry_interval", ox::TIME}, {"base_vls_path", ox::ABSPATH}, {"base_custom_vls_path", ox::ABSPATH},
          {"version_vls_path", ox::ABSPATH}, {"wcb_vls_path", ox::ABSPATH},
          {"wcb_custom_vls_path", ox::ABSPATH}, {"antispam_vls_path", ox::ABSPATH},
          {"antispam_custom_vls_path", ox::ABSPATH}, {"backup_dir", ox::ABSPATH}}},
        {ox::HQAgentConfig::descriptor(), 5, "HQAgent", "hqagent_config",
         {{"exe_path", ox::ABSPATH}, {"discovery", ox::ONOFF}}},
        {ox::NCheckConfig::descriptor(), 6, "RedIdovo", "ncheck_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"fixed_socket_path", ox::ABSPATH},
          {"load_balance_ssl_certificate", ox::ABSPATH}, {"load_balance_ssl_key", ox::ABSPATH},
          {"load_balance_ssl_ca", ox::ABSPATH}, {"load_balance_status_interval", ox::TIME},
          {"spool_dir", ox::ABSPATH}}},
        {ox::HTTPDConfig::descriptor(), 7, "HTTPD", "httpd_config",
         {{"exe_path", ox::ABSPATH}, {"server_ssl_certificate", ox::ABSPATH}, {"server_ssl_key", ox::ABSPATH},
          {"web_console_root", ox::ABSPATH}, {"link_checker_root", ox::ABSPATH}, {"help_root", ox::ABSPATH},
          {"access_log_path", ox::ABSPATH}}},
        {ox::SNMPDConfig::descriptor(), 8, "SNMPD", "snmpd_config", {{"exe_path", ox::ABSPATH}}},
        {ox::ClamdConfig::descriptor(), 20, "ClamD", "clamd_config",
         {{"exe_path", ox::ABSPATH}, {"read_timeout", ox::TIME}, {"stream_max_length", ox::SIZE},
          {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF}, {"endpoint", ox::MAPS}}},
        {ox::ICAPDConfig::descriptor(), 21, "ICAPD", "icapd_config",
         {{"exe_path", ox::ABSPATH}, {"templates_dir", ox::ABSPATH}, {"scan_timeout", ox::TIME},
          {"heuristic_analysis", ox::ONOFF}}},
        {ox::SMBWardenConfig::descriptor(), 40, "SMBWarden", "smb_warden_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF},
          {"share", ox::MAPS}, {"action_delay", ox::TIME}, {"max_cache_size", ox::SIZE}}},
        {ox::GateDConfig::descriptor(), 41, "GateD", "gated_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"templates_dir", ox::ABSPATH},
          {"ca_path", ox::ABSPATH}, {"debug_socket_path", ox::ABSPATH}}},
        {ox::MailDConfig::descriptor(), 42, "MailD", "maild_config",
         merged(merged(merged({{"exe_path", ox::ABSPATH}, {"fixed_socket_path", ox::ABSPATH},
                               {"templates_dir", ox::ABSPATH}, {"dns_resolver_conf_path", ox::ABSPATH}},
                              front_end_hints("milter_")),
                       front_end_hints("spamd_")),
                front_end_hints("rspamd_"))},
        {ox::LookupDConfig::descriptor(), 43, "LookupD", "lookupd_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"ldap_ca_path", ox::ABSPATH},
          {"ldap_certificate_path", ox::ABSPATH}, {"ldap_key_path", ox::ABSPATH}, {"ldap", ox::MAPS},
          {"ad", ox::MAPS}}},
        {ox::AntispamConfig::descriptor(), 44, "Antispam", "antispam_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"fixed_socket_path", ox::ABSPATH}}},
        {ox::CloudDConfig::descriptor(), 50, "CloudD", "cloudd_config",
         {{"exe_path", ox::ABSPATH}, {"idle_time_limit", ox::TIME}, {"fixed_socket_path", ox::ABSPATH},
          {"persistent_cache", ox::ONOFF}}},
        {ox::VPNDConfig::descriptor(), 51, "VPND", "vpnd_config",
         {{"exe_path", ox::ABSPATH}, {"charon_path", ox::ABSPATH}}},
        {ox::MeshDConfig::descriptor(), 52, "MeshD", "meshd_config",
         {{"exe_path", ox::ABSPATH}, {"spool_dir", ox::ABSPATH}, {"auth_channel", ox::ONOFF},
          {"file_channel", ox::ONOFF}}},
        {ox::LotusConfig::descriptor(), 60, "Vodod", "lotus_config", {{"exe_path", ox::ABSPATH}}},
        {ox::MacGUIConfig::descriptor(), 100, "MacGUI", "mac_gui_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}}},
        {ox::MacWardenConfig::descriptor(), 102, "MacWarden", "mac_warden_config",
         {{"exe_path", ox::ABSPATH}, {"debug_files", ox::ONOFF}, {"scan_timeout", ox::TIME},
          {"heuristic_analysis", ox::ONOFF}}},
        {ox::MacFirewallConfig::descriptor(), 103, "MacFirewall", "mac_firewall_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF},
          {"kernel_module_path", ox::ABSPATH}}},
        {ox::LinuxGUIConfig::descriptor(), 200, "LinuxGUI", "linux_gui_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}}},
        {ox::LinuxWardenConfig::descriptor(), 201, "LinuxWarden", "linux_warden_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF}}},
        {ox::NSSConfig::descriptor(), 202, "NSS", "nss_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF}}},
        {ox::LinuxFirewallConfig::descriptor(), 203, "LinuxFirewall", "linux_firewall_config",
         {{"exe_path", ox::ABSPATH}, {"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF}}},
    };
    return rows;
}

// Every field of `message` carries the hint the table gives it, or none.
void expect_hints(const Descriptor* message, const hints_t& hints)
{
    // First direction: every name in the map must be a real field, so a misspelled entry fails
    // here instead of quietly expecting nothing.
    for (const auto& [name, hint] : hints)
        EXPECT_NE(message->FindFieldByName(name), nullptr) << message->full_name() << "." << name;
    for (int i = 0; i < message->field_count(); ++i) {
        const FieldDescriptor* field = message->field(i);
        // Second direction: each declared field is looked up in the map, and a field the map lacks
        // is expected to read ox::NONE.
        const auto expected = hints.find(field->name());
        EXPECT_EQ(field->options().GetExtension(ox::hint), expected == hints.end() ? ox::NONE : expected->second)
            << field->full_name();
    }
}

class ConfigSchema : public testing::TestWithParam<config_row_t> {};

TEST_P(ConfigSchema, CarriesItsApplicationAndSection)
{
    const config_row_t& row = GetParam();
    // Both values come from the message's own options, declared through the ox::app and
    // ox::ini_section extensions.
    EXPECT_EQ(row.message->options().GetExtension(ox::app), row.app);
    EXPECT_EQ(row.message->options().GetExtension(ox::ini_section), row.section);
}

TEST_P(ConfigSchema, ExtendsAppConfigUnderItsApplicationNumber)
{
    const config_row_t& row = GetParam();
    // The lookup runs by number among the generated extensions of AppConfig, so a hit also proves
    // the extension is declared under the row's app number.
    const FieldDescriptor* extension = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(
        ox::AppConfig::descriptor(), row.app);
    ASSERT_NE(extension, nullptr);
    // Comparing full names requires the extension to sit directly in package ox; one nested in a
    // message would carry the message name as well.
    EXPECT_EQ(extension->full_name(), "ox." + row.extension);
    EXPECT_EQ(extension->message_type(), row.message);
    // The extension must be a singular optional field, neither repeated nor required.
    EXPECT_TRUE(extension->is_optional());
}

TEST_P(ConfigSchema, SectionIsTheApplicationTextExceptForRoot)
{
    const config_row_t& row = GetParam();
    // The row's app must be a declared ox::Application value; its lex text is the name the section
    // is checked against.
    const auto* application = ox::Application_descriptor()->FindValueByNumber(row.app);
    ASSERT_NE(application, nullptr);
    const std::string text = application->options().GetExtension(ox::lex);
    // The root row is the one exception and must be named Root whatever its lex text is; every
    // other row's section equals the lex text of the Application value numbered row.app.
    EXPECT_EQ(row.section, row.app == ox::APP_VADODOR ? "Root" : text);
}

TEST_P(ConfigSchema, ExtensionIsRegisteredForParsing)
{
    // A parse finds the extension only through the generated registry; an
    // unregistered one would land among the unknown fields.
    const config_row_t& row = GetParam();
    // Same lookup as in the extension test; a null result stops this test before reflection is
    // given a null field.
    const FieldDescriptor* extension = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(
        ox::AppConfig::descriptor(), row.app);
    ASSERT_NE(extension, nullptr);
    ox::AppConfig written;
    // Setting app and creating an empty extension submessage puts the extension on the wire;
    // MutableMessage marks a singular message field as present even with no fields inside.
    written.set_app(static_cast<ox::Application>(row.app));
    written.GetReflection()->MutableMessage(&written, extension);

    ox::AppConfig read;
    ASSERT_TRUE(read.ParseFromString(written.SerializeAsString()));
    // HasField only turns true when the parser matched the number to the registered extension.
    EXPECT_TRUE(read.GetReflection()->HasField(read, extension));
    // Zero unknown fields shows that both app and the extension landed in known fields.
    EXPECT_EQ(read.GetReflection()->GetUnknownFields(read).field_count(), 0);
}

TEST_P(ConfigSchema, HintsAreExact)
{
    expect_hints(GetParam().message, GetParam().hints);
}

// Test names use the section, which is a plain identifier and differs from row to row; gtest
// rejects duplicate or non-identifier parameter names.
INSTANTIATE_TEST_SUITE_P(AllComponents, ConfigSchema, testing::ValuesIn(config_rows()),
                         [](const testing::TestParamInfo<config_row_t>& info) { return info.param.section; });

TEST(ConfigSchema, KeyedElementsCarryTheirHintsAndNoMessageOptions)
{
    // Each entry pairs a keyed list element with its expected hints; every element's tag field
    // must carry MAP_TAG.
    const std::vector<std::pair<const Descriptor*, hints_t>> elements = {
        {ox::ClamdEndpointConfig::descriptor(),
         {{"read_timeout", ox::TIME}, {"stream_max_length", ox::SIZE}, {"scan_timeout", ox::TIME},
          {"heuristic_analysis", ox::ONOFF}, {"tag", ox::MAP_TAG}}},
        {ox::LDAPLookupConfig::descriptor(), {{"tag", ox::MAP_TAG}}},
        {ox::ADLookupConfig::descriptor(), {{"tag", ox::MAP_TAG}}},
        {ox::SMBShareConfig::descriptor(),
         {{"scan_timeout", ox::TIME}, {"heuristic_analysis", ox::ONOFF}, {"tag", ox::MAP_TAG}}},
    };
    for (const auto& [element, hints] : elements) {
        expect_hints(element, hints);
        const FieldDescriptor* tag = element->FindFieldByName("tag");
        ASSERT_NE(tag, nullptr);
        // The key field must sit at number 1000 and be required in every element.
        EXPECT_EQ(tag->number(), 1000);
        EXPECT_TRUE(tag->is_required());
        // Elements are not top-level configurations, so neither app nor ini_section may be set on
        // them.
        EXPECT_FALSE(element->options().HasExtension(ox::app));
        EXPECT_FALSE(element->options().HasExtension(ox::ini_section));

        // The list wrapper holds the repeated element as its only field, `item` = 1.
        const Descriptor* wrapper = element->file()->FindMessageTypeByName(element->name() + "s");
        ASSERT_NE(wrapper, nullptr);
        // Asserting the count stops the test before field(0) is read from a wrapper with no
        // fields.
        ASSERT_EQ(wrapper->field_count(), 1);
        EXPECT_EQ(wrapper->field(0)->name(), "item");
        EXPECT_EQ(wrapper->field(0)->number(), 1);
        EXPECT_TRUE(wrapper->field(0)->is_repeated());
        EXPECT_EQ(wrapper->field(0)->message_type(), element);
    }
}

// Numbers that break the usual pattern; a field at the usual number would
// read a component's wire data wrongly.
TEST(ConfigSchema, IrregularFieldNumbers)
{
    struct row_t {
        const Descriptor* message;
        std::string field;
        int number;
    };
    // Each row names a field and the number it must have; lookup is by name, so a renamed field
    // fails the ASSERT and never reaches the number check.
    const std::vector<row_t> rows = {
        {ox::GateDConfig::descriptor(), "run_as_user", 4},
        {ox::GateDConfig::descriptor(), "idle_time_limit", 5},
        {ox::GateDConfig::descriptor(), "client_socket_path", 1100},
        {ox::ICAPDConfig::descriptor(), "run_as_user", 5},
        {ox::HTTPDConfig::descriptor(), "wcb_dir", 1005},
        {ox::ICAPDConfig::descriptor(), "wcb_dir", 1001},
        {ox::MacGUIConfig::descriptor(), "exe_path", 1},
        {ox::LinuxGUIConfig::descriptor(), "exe_path", 3},
        {ox::LotusConfig::descriptor(), "exe_path", 1000},
        {ox::MailDConfig::descriptor(), "run_as_user", 9},
        {ox::MailDConfig::descriptor(), "milter_socket", 40},
        {ox::MailDConfig::descriptor(), "spamd_rule_set0", 72},
        {ox::MailDConfig::descriptor(), "rspamd_rule_set8", 110},
        {ox::AntispamConfig::descriptor(), "core_path", 1001},
        {ox::LinuxWardenConfig::descriptor(), "excluded_path", 11},
        {ox::MacWardenConfig::descriptor(), "excluded_path", 10},
        {ox::MacFirewallConfig::descriptor(), "http_safe_search", 12},
        {ox::LinuxFirewallConfig::descriptor(), "http_safe_search", 11},
    };
    for (const row_t& row : rows) {
        const FieldDescriptor* field = row.message->FindFieldByName(row.field);
        ASSERT_NE(field, nullptr) << row.message->name() << "." << row.field;
        EXPECT_EQ(field->number(), row.number) << field->full_name();
    }
}

TEST(ConfigSchema, DeliberateGapsStayEmpty)
{
    // Numbers listed here must not belong to any field of the message: MailDConfig, for example,
    // must leave 32, 38 and 39 unused. FindFieldByNumber returns null for an unused number.
    const std::vector<std::pair<const Descriptor*, std::vector<int>>> gaps = {
        {ox::MailDConfig::descriptor(), {32, 38, 39, 62, 68, 69, 92, 98, 99, 1002, 1003, 1004}},
        {ox::HTTPDConfig::descriptor(), {1003}},
        {ox::LinuxGUIConfig::descriptor(), {1, 2}},
        {ox::ICAPDConfig::descriptor(), {1002}},
        {ox::GateDConfig::descriptor(), {1002}},
        {ox::LinuxFirewallConfig::descriptor(), {4, 7, 8, 9}},
    };
    for (const auto& [message, numbers] : gaps) {
        for (int number : numbers)
            EXPECT_EQ(message->FindFieldByNumber(number), nullptr) << message->name() << " " << number;
    }
}

// The run list reads `start`: an INI option in some components, a run-time
// value in others, and absent where a component never runs permanently.
TEST(ConfigSchema, StartFieldNumbers)
{
    // Nine messages put start at 4, VPNDConfig at 5, and the remaining seven at 1002 or higher;
    // each start must be a bool.
    const std::vector<std::pair<const Descriptor*, int>> starts = {
        {ox::NSSConfig::descriptor(), 4},         {ox::HTTPDConfig::descriptor(), 4},
        {ox::ICAPDConfig::descriptor(), 4},       {ox::ClamdConfig::descriptor(), 4},
        {ox::LinuxWardenConfig::descriptor(), 4}, {ox::MacFirewallConfig::descriptor(), 4},
        {ox::MacWardenConfig::descriptor(), 4},   {ox::SMBWardenConfig::descriptor(), 4},
        {ox::SNMPDConfig::descriptor(), 4},       {ox::VPNDConfig::descriptor(), 5},
        {ox::SEConfig::descriptor(), 1005},       {ox::NCheckConfig::descriptor(), 1003},
        {ox::AntispamConfig::descriptor(), 1003}, {ox::CloudDConfig::descriptor(), 1006},
        {ox::MeshDConfig::descriptor(), 1002},    {ox::LinuxFirewallConfig::descriptor(), 1100},
        {ox::MailDConfig::descriptor(), 1100},
    };
    // Collects the messages checked above so the second loop can require every other configured
    // message to lack a start field.
    std::set<const Descriptor*> with_start;
    for (const auto& [message, number] : starts) {
        const FieldDescriptor* start = message->FindFieldByName("start");
        ASSERT_NE(start, nullptr) << message->name();
        EXPECT_EQ(start->number(), number) << message->name();
        EXPECT_EQ(start->type(), FieldDescriptor::TYPE_BOOL);
        with_start.insert(message);
    }
    // Walks every row of config_rows(), so a newly added component is checked for a stray start
    // field without changes to this test.
    for (const config_row_t& row : config_rows()) {
        if (!with_start.count(row.message)) {
            EXPECT_EQ(row.message->FindFieldByName("start"), nullptr) << row.message->name();
        }
    }
}

// What the Parts leave out must stay out: no defaults, no file options, and
// labels other than optional only where the contract needs them.
TEST(ConfigSchema, NoDefaultsNoFileOptionsAndOnlyTheDeclaredRequiredFields)
{
    // Compared as a whole with what the scan finds, so the set must name every required field in
    // the scanned files, including those of messages that have no row of their own.
    const std::set<std::string> required = {
        "ox.ClamdEndpointConfig.tag", "ox.LDAPLookupConfig.tag", "ox.ADLookupConfig.tag",
        "ox.SMBShareConfig.tag",      "ox.SNMPV3Auth.type",      "ox.SNMPV3Auth.phrase",
        "ox.SNMPV3Privacy.type",      "ox.SNMPV3Privacy.phrase",
    };
    // Filled only from top-level messages: the scan below reads message_type of each file and does
    // not descend into nested types.
    std::set<std::string> seen_required;
    for (const config_row_t& row : config_rows()) {
        // Several rows can share one file, which is then scanned again; seen_required is a set, so
        // a repeat adds nothing.
        const google::protobuf::FileDescriptor* file = row.message->file();
        // A size of zero means no file option at all is set.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << file->name();
        EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2) << file->name();
        EXPECT_EQ(file->package(), "ox") << file->name();
        for (int m = 0; m < file->message_type_count(); ++m) {
            const Descriptor* message = file->message_type(m);
            for (int f = 0; f < message->field_count(); ++f) {
                const FieldDescriptor* field = message->field(f);
                // has_default_value is true only for a default written explicitly in the .proto.
                EXPECT_FALSE(field->has_default_value()) << field->full_name();
                if (field->is_required())
                    seen_required.insert(field->full_name());
                // Every repeated field in these files must be named item, which confines
                // repetition to list wrappers like those checked above.
                if (field->is_repeated()) {
                    EXPECT_EQ(field->name(), "item") << field->full_name();
                }
            }
        }
    }
    // Set equality catches both a required label that went missing and one that was added.
    EXPECT_EQ(seen_required, required);
}

} // namespace
