/*
 * Checks that the ox component records are registered as extensions of the AppInfo and AppStat
 * carriers under fixed numbers, and that their encodings match the wire. Registration is checked
 * in both directions against the generated pool, so a missing extension and an extra one each
 * fail. Encodings are built by lambdas and compared both as hex and as protoc raw-decode text,
 * through to_hex and protoc_decode_raw. Further tests parse hand-written or clipped bytes to check
 * oneof resolution, required fields inside extensions and unknown values of optional enums. For
 * these, carrier_of builds a carrier with app and pid set, and parses tries to read it back.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <set>
#include <vector>

#include "antispam_appinfo.pb.h"
#include "antispam_appstat.pb.h"
#include "application.pb.h"
#include "clamd_appinfo.pb.h"
#include "fcheck_appstat.pb.h"
#include "gated_appinfo.pb.h"
#include "hqagent_appinfo.pb.h"
#include "icapd_appstat.pb.h"
#include "linux_warden_appinfo.pb.h"
#include "mac_firewall_appinfo.pb.h"
#include "maild_appinfo.pb.h"
#include "maild_appstat.pb.h"
#include "se_appstat.pb.h"
#include "smb_warden_appstat.pb.h"
#include "tests/schemas/wire_text.h"
#include "vpnd_appinfo.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// One expected extension: its number on the carrier, its full name, and the full name of the
// message type it holds.
struct Record {
    int number;
    const char* extension;
    const char* type;
};

// Each listed record must first resolve by number with the right names, message type and optional
// label; an ASSERT failure ends only this call. The set of all numbers registered on the carrier
// must then equal the listed set, so an unlisted extension fails too. Duplicate numbers in the
// list collapse in the set.
void expect_registered(const Descriptor& carrier, const std::vector<Record>& records)
{
    const auto& pool = *DescriptorPool::generated_pool();
    std::set<int> expected;
    for (const auto& record : records) {
        expected.insert(record.number);
        const FieldDescriptor* extension = pool.FindExtensionByNumber(&carrier, record.number);
        ASSERT_NE(extension, nullptr) << carrier.name() << " " << record.number;
        EXPECT_EQ(extension->full_name(), record.extension);
        ASSERT_EQ(extension->type(), FieldDescriptor::TYPE_MESSAGE) << record.extension;
        EXPECT_EQ(extension->message_type()->full_name(), record.type);
        EXPECT_TRUE(extension->is_optional()) << record.extension;
    }
    std::vector<const FieldDescriptor*> all;
    pool.FindAllExtensions(&carrier, &all);
    std::set<int> registered;
    for (const auto* extension : all)
        registered.insert(extension->number());
    EXPECT_EQ(registered, expected) << carrier.name();
}

// Each record must be found by its application's number at start-up, without
// any code naming it: that is how the daemon attaches what components send.
TEST(Records, EveryRecordIsRegisteredUnderItsNumber)
{
    // Numbers absent from this list, such as 4 on AppInfo, must stay unregistered, because the
    // final set comparison counts every extension of the carrier.
    expect_registered(*ox::AppInfo::descriptor(), {
        {1, "ox.root_info", "ox.RootAppInfo"},
        {2, "ox.se_info", "ox.SEAppInfo"},
        {3, "ox.fcheck_info", "ox.FCheckAppInfo"},
        {5, "ox.hqagent_info", "ox.HQAgentAppInfo"},
        {6, "ox.ncheck_info", "ox.NCheckAppInfo"},
        {7, "ox.httpd_info", "ox.HTTPDAppInfo"},
        {20, "ox.clamd_info", "ox.ClamdAppInfo"},
        {21, "ox.icapd_info", "ox.ICAPDAppInfo"},
        {40, "ox.smb_warden_info", "ox.SMBWardenAppInfo"},
        {41, "ox.gated_info", "ox.GateDAppInfo"},
        {42, "ox.maild_info", "ox.MailDAppInfo"},
        {44, "ox.antispam_info", "ox.AntispamAppInfo"},
        {51, "ox.vpnd_info", "ox.VPNDAppInfo"},
        {99, "ox.generic_info", "ox.GenericAppInfo"},
        {102, "ox.mac_warden_info", "ox.MacWardenAppInfo"},
        {103, "ox.mac_firewall_info", "ox.MacFirewallAppInfo"},
        {201, "ox.linux_warden_info", "ox.LinuxWardenAppInfo"},
        {202, "ox.nss_info", "ox.NSSAppInfo"},
        {203, "ox.firewall_info", "ox.LinuxFirewallAppInfo"},
    });
    expect_registered(*ox::AppStat::descriptor(), {
        {1, "ox.root_stat", "ox.RootAppStat"},
        {2, "ox.se_stat", "ox.SEAppStat"},
        {3, "ox.fcheck_stat", "ox.FCheckAppStat"},
        {4, "ox.update_stat", "ox.UpdateAppStat"},
        {6, "ox.ncheck_appstat", "ox.NCheckAppStat"},
        {20, "ox.clamd_stat", "ox.ClamdAppStat"},
        {21, "ox.icapd_stat", "ox.ICAPDAppStat"},
        {40, "ox.smb_warden_appstat", "ox.SMBWardenAppStat"},
        {41, "ox.gated_stat", "ox.GateDAppStat"},
        {42, "ox.maild_stat", "ox.MailDAppStat"},
        {43, "ox.lookupd_stat", "ox.LookupDAppStat"},
        {44, "ox.antispam_stat", "ox.AntispamAppStat"},
        {50, "ox.cloudd_stat", "ox.CloudDAppStat"},
        {202, "ox.nss_stat", "ox.NSSAppStat"},
    });
}

// A record handed over to the extension found by number reads back through
// its typed identifier.
TEST(Records, RecordAttachedByNumberReadsThroughItsIdentifier)
{
    ox::AppStat carrier;
    // The Application enum value serves as the extension number, so this lookup relies on
    // APP_SMB_WARDEN and the smb_warden_appstat number agreeing.
    const auto* extension = carrier.GetReflection()->FindKnownExtensionByNumber(ox::APP_SMB_WARDEN);
    ASSERT_NE(extension, nullptr);
    auto* record = new ox::SMBWardenAppStat;
    record->add_shares()->set_share_path("/srv/a");
    // SetAllocatedMessage hands ownership of record to the carrier, so it is not deleted here. The
    // address check below shows that the typed getter returns this same object.
    carrier.GetReflection()->SetAllocatedMessage(&carrier, record, extension);

    ASSERT_TRUE(carrier.HasExtension(ox::smb_warden_appstat));
    EXPECT_EQ(&carrier.GetExtension(ox::smb_warden_appstat), record);
}

ox::SMBWardenShareStat share(const std::string& path, uint64_t base, uint64_t in, uint64_t out)
{
    ox::SMBWardenShareStat stat;
    stat.set_share_path(path);
    stat.set_base(base);
    stat.set_in(in);
    stat.set_out(out);
    return stat;
}

// A carrier holding only the given record, empty.
template <class Carrier, class Identifier>
std::string empty_record(const Identifier& identifier)
{
    // MutableExtension makes the record present though empty. Partial serialization skips the
    // required-field check, which an empty record with required fields would fail.
    Carrier carrier;
    carrier.MutableExtension(identifier);
    return carrier.SerializePartialAsString();
}

// One encoding case: a label, a builder run inside the loop, the expected hex and the expected
// protoc raw-decode text.
struct Encoding {
    const char* what;
    std::function<std::string()> bytes;
    const char* hex;
    const char* decoded;
};

// The bytes are checked against the wire and read back by protoc, which knows
// nothing of the schemas.
TEST(Records, EncodeAsTheWireSays)
{
    const std::vector<Encoding> cases = {
        {"empty antispam info", [] { return empty_record<ox::AppInfo>(ox::antispam_info); },
         "E2 02 00", "44: \"\"\n"},
        {"empty ClamD info", [] { return empty_record<ox::AppInfo>(ox::clamd_info); },
         "A2 01 00", "20: \"\"\n"},
        {"empty macOS firewall info", [] { return empty_record<ox::AppInfo>(ox::mac_firewall_info); },
         "BA 06 00", "103: \"\"\n"},
        {"empty SMB statistics", [] { return empty_record<ox::AppStat>(ox::smb_warden_appstat); },
         "C2 02 00", "40: \"\"\n"},
        {"SMB share", [] { return share("/srv/a", 1, 2, 3).SerializeAsString(); },
         "0A 06 2F 73 72 76 2F 61 50 01 58 02 60 03",
         "1: \"/srv/a\"\n10: 1\n11: 2\n12: 3\n"},
        {"zero ICAP requests", [] {
             ox::ICAPDRequestStat requests;
             // Fields set explicitly to zero still have presence, so each one is written, giving
             // four key-and-zero pairs instead of an empty encoding.
             requests.set_options(0);
             requests.set_reqmod(0);
             requests.set_respmod(0);
             requests.set_bad(0);
             return requests.SerializeAsString();
         }, "08 00 10 00 18 00 20 00", "1: 0\n2: 0\n3: 0\n4: 0\n"},
        {"empty mail statistics", [] { return ox::MailDAppStat().SerializeAsString(); }, "", ""},
    };
    for (const auto& c : cases) {
        // The builder runs once per case, so the hex and the decode compare the same bytes.
        const std::string bytes = c.bytes();
        EXPECT_EQ(to_hex(bytes), c.hex) << c.what;
        EXPECT_EQ(protoc_decode_raw(bytes), c.decoded) << c.what;
    }
}

// Like Encoding without the hex: only the field numbers and values as decoded by protoc are
// compared.
struct Layout {
    const char* what;
    std::function<std::string()> bytes;
    const char* decoded;
};

// Gaps and odd numbers in the records are the wire and must stay.
TEST(Records, IrregularNumbersReachTheWire)
{
    const std::vector<Layout> cases = {
        {"connection log entry without field 2", [] {
             // The expected text skips field 2 and goes on to 6, so renumbering fields to close
             // the gaps would change this output.
             ox::HQLog entry;
             entry.set_time(7);
             entry.set_endpoint("hq.example.org");
             entry.set_paused_ms(500);
             return entry.SerializeAsString();
         }, "1: 7\n3: \"hq.example.org\"\n6: 500\n"},
        {"queue statistics from field 2", [] {
             ox::SEQueueStat queue;
             // The expected text starts at field 2, so the record has no field 1 on the wire.
             queue.set_queue(ox::SEQueueStat::LOW);
             queue.set_base(1);
             queue.set_in(2);
             queue.set_out(3);
             return queue.SerializeAsString();
         }, "2: 3\n3: 1\n4: 2\n5: 3\n"},
        {"VPN client error state 100", [] {
             ox::VPNDAppInfo vpn;
             vpn.set_mode(ox::VN_MODE_CLIENT);
             // The client state value and the error submessage's field number are both 100 in the
             // expected text, and both must stay so.
             vpn.set_client_state(ox::VPNDAppInfo::CLNT_ERROR);
             vpn.mutable_error()->set_code(ox::EC_LINK_DISCONNECTED);
             return vpn.SerializeAsString();
         }, "1: 2\n20: 100\n100 {\n  1: 6\n}\n"},
        {"VPN server error state 100", [] {
             ox::VPNDAppInfo vpn;
             vpn.set_mode(ox::VN_MODE_SERVER);
             vpn.set_server_state(ox::VPNDAppInfo::SRV_ERROR);
             vpn.set_net_name("n");
             return vpn.SerializePartialAsString();
         }, "1: 1\n10: 100\n11: \"n\"\n"},
        {"largest 64-bit counter", [] {
             ox::AntispamAppStat stat;
             // UINT64_MAX and 2^32 check that counters are unsigned 64-bit varints that keep
             // values past 32 bits intact.
             stat.mutable_clients()->set_base(UINT64_MAX);
             stat.mutable_clients()->set_in(4294967296);
             stat.mutable_clients()->set_out(0);
             return stat.SerializeAsString();
         }, "1 {\n  1: 18446744073709551615\n  2: 4294967296\n  3: 0\n}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protoc_decode_raw(c.bytes()), c.decoded) << c.what;
}

TEST(Records, LastOneofMemberOnTheWireWins)
{
    ox::HQLog entry;
    // time 1, endpoint "e", connecting (5) true, then connected_ok (4) true.
    ASSERT_TRUE(entry.ParseFromString(std::string("\x08\x01\x1a\x01" "e" "\x28\x01\x20\x01", 9)));
    // Parsing a later member of the oneof replaces the earlier one, so connected_ok, read last, is
    // the case left.
    EXPECT_EQ(entry.state_case(), ox::HQLog::kConnectedOk);

    ox::HQAgentAppInfo agent;
    // accepted_by_server (3) "a", then pending_on_server (5) "p".
    ASSERT_TRUE(agent.ParseFromString(std::string("\x1a\x01" "a" "\x2a\x01" "p", 6)));
    EXPECT_EQ(agent.mode_case(), ox::HQAgentAppInfo::kPendingOnServer);
    // Setting another member of the same oneof clears the member that was parsed.
    agent.set_connecting_with_server("c");
    EXPECT_FALSE(agent.has_pending_on_server());
}

// A carrier with the common fields of a running component.
template <class Carrier>
Carrier carrier_of(ox::Application app)
{
    // Only app and pid are set, so whether parsing fails depends on the required fields of
    // whatever record is attached.
    Carrier message;
    message.set_app(app);
    message.set_pid(4242);
    return message;
}

template <class Carrier>
bool parses(const Carrier& message, const std::string& trailer = {})
{
    // The trailer follows the serialized carrier, so its bytes are read as further fields of the
    // same message. Partial serialization lets an incomplete message reach the parser, which then
    // checks required fields, including those inside extensions.
    Carrier parsed;
    return parsed.ParseFromString(message.SerializePartialAsString() + trailer);
}

TEST(Records, CarrierOfAnIncompleteRecordFailsToParse)
{
    auto complete_info = carrier_of<ox::AppInfo>(ox::APP_MAILD);
    auto* maild = complete_info.MutableExtension(ox::maild_info);
    maild->set_scan_state(ox::EC_OK);
    maild->set_wcb_state(ox::EC_OK);
    maild->set_vaderetro_state(ox::EC_OK);
    maild->set_dnsxl_state(ox::EC_UNKNOWN_STATE);
    // With all four states set the carrier parses; clearing one makes the record, and so its
    // carrier, incomplete.
    ASSERT_TRUE(parses(complete_info));
    maild->clear_dnsxl_state();
    EXPECT_FALSE(parses(complete_info)) << "mail filter with three states";

    auto smb = carrier_of<ox::AppStat>(ox::APP_SMB_WARDEN);
    *smb.MutableExtension(ox::smb_warden_appstat)->add_shares() = share("/srv/a", 1, 2, 3);
    ASSERT_TRUE(parses(smb));
    smb.MutableExtension(ox::smb_warden_appstat)->mutable_shares(0)->clear_out();
    EXPECT_FALSE(parses(smb)) << "share without out";

    // Each case from here leaves one required field unset, as its failure message names, and
    // expects the whole carrier to be rejected.
    auto gated = carrier_of<ox::AppInfo>(ox::APP_GATED);
    gated.MutableExtension(ox::gated_info)->set_scan_state(ox::EC_OK);
    gated.MutableExtension(ox::gated_info)->set_wcb_state(ox::EC_OK);
    EXPECT_FALSE(parses(gated)) << "gateway without maild_state";

    auto antispam = carrier_of<ox::AppStat>(ox::APP_ANTISPAM);
    antispam.MutableExtension(ox::antispam_stat)->mutable_clients()->set_base(0);
    antispam.MutableExtension(ox::antispam_stat)->mutable_clients()->set_in(0);
    EXPECT_FALSE(parses(antispam)) << "counter triple without out";

    auto fcheck = carrier_of<ox::AppStat>(ox::APP_FILE_CHECK);
    auto* scan = fcheck.MutableExtension(ox::fcheck_stat)->add_scan();
    scan->set_origin(ox::APP_COMMAND_LINE_TOOL);
    scan->set_pid(1);
    scan->set_scanned_files(1);
    scan->set_scanned_bytes(1);
    scan->set_cache_hit_files(0);
    EXPECT_FALSE(parses(fcheck)) << "file checker statistics without clients";

    auto vpn = carrier_of<ox::AppInfo>(ox::APP_VPND);
    vpn.MutableExtension(ox::vpnd_info)->set_net_name("n");
    EXPECT_FALSE(parses(vpn)) << "VPN record without mode";

    // ICAP record {scan_state 0, wcb_state 300}: 300 is no error code, so the
    // required state stays unset.
    EXPECT_FALSE(parses(carrier_of<ox::AppInfo>(ox::APP_ICAPD), std::string("\xaa\x01\x05\x08\x00\x10\xac\x02", 8)))
        << "ICAP state outside the error codes";
}

TEST(Records, UnknownValueOfAnOptionalStateIsKeptAside)
{
    // Linux file guard record with state 7.
    const std::string bytes = std::string("\xca\x0c\x02\x08\x07", 5) + carrier_of<ox::AppInfo>(ox::APP_LINUX_WARDEN).SerializeAsString();
    ox::AppInfo info;
    // An unknown value of an optional enum goes to the unknown fields instead of failing the
    // parse, so the extension is present but has no state.
    ASSERT_TRUE(info.ParseFromString(bytes));
    ASSERT_TRUE(info.HasExtension(ox::linux_warden_info));
    EXPECT_FALSE(info.GetExtension(ox::linux_warden_info).has_state());
    // Re-serializing reproduces the input exactly, so the value kept aside is written back
    // unchanged.
    EXPECT_EQ(info.SerializeAsString(), bytes);
}

} // namespace
