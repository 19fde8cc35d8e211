// Defaults of the web service and the SNMP agent, and the engine identifier.

#include <gtest/gtest.h>

#include "httpd_config.pb.h"
#include "list.pb.h"
#include "snmpd_config.pb.h"
#include "socket.pb.h"
#include "tests/config/builder_test_util.h"
#include "vadodor/config/snmp_engine_id.h"

namespace {

using HttpdSnmpdDefaults = builder_test_t;

TEST_F(HttpdSnmpdDefaults, EmptySections)
{
    const auto build = builder();
    ox::HTTPDConfig httpd;
    build.build_staging(&httpd);
    ASSERT_EQ(httpd.web_console_address().ip_size(), 1);
    EXPECT_EQ(httpd.web_console_address().ip(0).address(), "127.0.0.1");
    EXPECT_EQ(httpd.web_console_address().ip(0).port(), 4443u);
    ASSERT_EQ(httpd.link_checker_address().ip_size(), 1);
    EXPECT_EQ(httpd.link_checker_address().ip(0).port(), 4080u);
    EXPECT_FALSE(httpd.has_start());
    EXPECT_EQ(httpd.var_lib_dir(), tree_.path("lib/httpd"));
    EXPECT_EQ(httpd.public_socket_path(), root_.public_socket_path());

    ox::SNMPDConfig snmpd;
    build.build_staging(&snmpd);
    EXPECT_FALSE(snmpd.start());
    EXPECT_EQ(snmpd.snmp_version(), ox::SNMP_V2C);
    EXPECT_EQ(snmpd.listen_address().address(), "127.0.0.1");
    EXPECT_EQ(snmpd.listen_address().port(), 161u);
    EXPECT_TRUE(snmpd.has_trap_receiver());
    EXPECT_EQ(snmpd.v2c_community(), "public");
    EXPECT_EQ(snmpd.v3_user_name(), "noAuthUser");
    EXPECT_EQ(snmpd.v3_auth().type(), ox::SNMPV3Auth::NONE);
    EXPECT_EQ(snmpd.v3_privacy().phrase(), "");
    EXPECT_EQ(snmpd.v3_engine_id(), cf_snmp_engine_id_default());
    EXPECT_EQ(snmpd.var_lib_dir(), tree_.path("lib/snmpd"));
    EXPECT_TRUE(journal_.entries().empty());
}

// A present but empty list counts as given and stays empty. Only the absent link checker list is
// filled.
TEST_F(HttpdSnmpdDefaults, GivenAddressListStaysEvenEmpty)
{
    ox::HTTPDConfig httpd;
    httpd.mutable_web_console_address();
    builder().build_staging(&httpd);
    EXPECT_EQ(httpd.web_console_address().ip_size(), 0);
    EXPECT_EQ(httpd.link_checker_address().ip_size(), 1);
}

// The suite's enterprise number in hex, with and without the top bit.
std::string enterprise(bool top_bit)
{
    // Eight upper-case hex digits plus the terminator need nine chars. The top bit is ORed into
    // the enterprise number only when it is requested.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", cf_snmp_enterprise | (top_bit ? 0x80000000u : 0u));
    return text;
}

TEST(SnmpEngineId, DefaultIsTheEnterpriseWithTextOrvex)
{
    // The default is the enterprise number with its top bit, then the format byte 04, then the hex
    // text.
    EXPECT_EQ(cf_snmp_engine_id_default(), enterprise(true) + "04" + "4F52564558");
}

// The cases show these rules. With the top bit, a format byte sets the data length: up to 27 bytes
// for 04, exactly 4 for 01, 16 for 02 and 6 for 03. Format 200 is accepted and 06 is not. Without
// the top bit, the id is exactly 12 bytes. An odd length, a non-hex digit, a bare enterprise or a
// foreign enterprise fails.
TEST(SnmpEngineId, LayoutsAndLengths)
{
    const std::string e = enterprise(true);
    const std::pair<std::string, bool> cases[] = {
        {cf_snmp_engine_id_default(), true},
        {e + "04" + std::string(54, '4'), true},      // 27 bytes of text
        {e + "04" + std::string(56, '4'), false},     // 28
        {e + "01" + "C0000201", true},                // IPv4
        {e + "01" + "C000020101", false},
        {e + "02" + std::string(32, '0'), true},      // IPv6
        {e + "03" + "001122334455", true},            // MAC
        {e + "C8" + "0102030405", true},              // format 200
        {e + "06" + "0102030405", false},
        {enterprise(false) + "0102030405060708", true}, // older layout, 12 bytes
        {enterprise(false) + "010203040506070809", false},
        {e.substr(0, 7), false},                      // odd
        {e + "04" + "4F52564G", false},               // not hex
        {e, false},                                   // only 4 bytes
        {"8000000104" + std::string("4F52564558"), false}, // another enterprise
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(cf_snmp_engine_id_valid(text), valid) << text;
}

// Lower-case hex passes validation and is kept as written, with no entry. "ABC", which has an odd
// length, is replaced by the upper-case default and journaled.
TEST_F(HttpdSnmpdDefaults, InvalidEngineIdIsReplacedAndLowerCaseKept)
{
    const auto build = builder();
    ox::SNMPDConfig lower;
    std::string text = cf_snmp_engine_id_default();
    for (char& c : text)
        c = static_cast<char>(std::tolower(c));
    lower.set_v3_engine_id(text);
    build.build_staging(&lower);
    EXPECT_EQ(lower.v3_engine_id(), text);
    EXPECT_TRUE(journal_.entries().empty());

    ox::SNMPDConfig odd;
    odd.set_v3_engine_id("ABC");
    build.build_staging(&odd);
    EXPECT_EQ(odd.v3_engine_id(), cf_snmp_engine_id_default());
    EXPECT_EQ(entry("SNMPD.V3EngineId"), "4 ABC -> " + cf_snmp_engine_id_default() + " [-, -]");
}

} // namespace
