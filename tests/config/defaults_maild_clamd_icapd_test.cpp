// Defaults of the mail filter, ClamD and the ICAP filter, with the rule sets
// that MailD and ICAPD receive.

#include <gtest/gtest.h>

#include "clamd_config.pb.h"
#include "icapd_config.pb.h"
#include "list.pb.h"
#include "maild_config.pb.h"
#include "rules.pb.h"
#include "socket.pb.h"
#include "tests/config/builder_test_util.h"
#include "tests/config/completion_test_util.h"
#include "vadodor/config/rule_set_fields.h"

namespace {

using FilterDefaults = builder_test_t;
using MailDCompletion = completion_test_t;


// Category lists as the rule printer writes them, in this order.
const std::string threats = "(KnownVirus, VirusModification, UnknownVirus, Adware, Dialer)";
const std::string categories = "(InfectionSource, NotRecommended, OwnersNotice)";

// Runs first without and then with antispam data, and master_ keeps the VLS path for the second
// pass. With the data, the milter gets one stock rule in set 3 and the spamd rules end with the
// 0.80 score rule, so each combined list grows by one.
TEST_F(MailDCompletion, StockRulesFollowTheAntispamData)
{
    for (const bool antispam : {false, true}) {
        if (antispam)
            master_.bundle().mutable_update()->set_antispam_vls_path(file("antispam.vls"));
        const auto active = stage();
        const ox::MailDConfig& maild = active->bundle().maild();
        EXPECT_EQ(maild.milter_rule_set3().rule_size(), antispam ? 1 : 0);
        EXPECT_TRUE(maild.has_spamd_rule_set7());
        std::vector<std::string> spamd = {" : set MailTemplatesDir = \"spamd\"",
                                          "threat_category in " + threats + " : REJECT",
                                          "url_category in " + categories + " : REJECT"};
        if (antispam)
            spamd.push_back("total_spam_score gt 0.80 : REJECT");
        EXPECT_EQ(rule_texts(maild.spamd_rule_set()), spamd);
        EXPECT_EQ(rule_texts(maild.milter_rule_set()).size(), antispam ? 4u : 3u);
    }
}

// A given set 3 takes the place of its stock rules. The DISCARD rule sits second in the combined
// spamd list, with its score printed to two decimals, and the list still holds three rules.
TEST_F(MailDCompletion, GivenRuleSetTakesItsPlace)
{
    *master_.bundle().mutable_maild()->mutable_spamd_rule_set3() =
        cf_parse_rules({"total_spam_score gt 0.5 : DISCARD"});
    const auto active = stage();
    const auto rules = rule_texts(active->bundle().maild().spamd_rule_set());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[1], "total_spam_score gt 0.50 : DISCARD");
}

// An empty section stays stopped and writes no entries. An rspamd socket or a fixed socket path
// turns start on, and the fixed path becomes the actual socket. Limits are clamped with entries:
// 999 ms becomes 1 s, archive depth 61 becomes 60 and ratio 1 becomes 2. Packer depth 100 is kept.
// A rule naming a missing list file is journaled under its rule set.
TEST_F(FilterDefaults, MailDSocketsLimitsAndLists)
{
    const auto build = builder();
    ox::MailDConfig empty;
    build.build_staging(&empty);
    EXPECT_FALSE(empty.start());
    EXPECT_EQ(empty.actual_socket(), tree_.path("run/.orvex.maild"));
    EXPECT_EQ(empty.milter_scan_timeout(), 180000u);
    EXPECT_FALSE(empty.has_milter_rule_set1());
    EXPECT_TRUE(journal_.entries().empty());

    ox::MailDConfig given;
    given.mutable_rspamd_socket()->add_socket()->set_local("/run/rspamd.sock");
    given.set_milter_scan_timeout(999);
    given.set_spamd_archive_max_level(61);
    given.set_rspamd_max_compression_ratio(1);
    given.set_milter_packer_max_level(100);
    *given.mutable_spamd_rule_set4() =
        cf_parse_rules({"url_host in file(\"/nonexistent/hosts.lst\") : REJECT"});
    build.build_staging(&given);
    EXPECT_TRUE(given.start());
    EXPECT_EQ(entry("MailD.MilterScanTimeout"), "5 0.999s -> 1s [1s, 1h]");
    EXPECT_EQ(entry("MailD.SpamdArchiveMaxLevel"), "5 61 -> 60 [-, 60]");
    EXPECT_EQ(entry("MailD.RspamdMaxCompressionRatio"), "5 1 -> 2 [2, -]");
    EXPECT_EQ(given.milter_packer_max_level(), 100u);
    EXPECT_NE(journal_.entries().find("MailD.SpamdRuleSet4"), journal_.entries().end());

    ox::MailDConfig fixed;
    fixed.set_fixed_socket_path("/run/maild.sock");
    build.build_staging(&fixed);
    EXPECT_TRUE(fixed.start());
    EXPECT_EQ(fixed.actual_socket(), "/run/maild.sock");
}

// Endpoints take the section's values. The top-level archive depth of 100 is cut to 60 once with a
// single entry, and each endpoint receives 60 with no entry of its own. An endpoint's read timeout
// of 500 ms rises to 1 s, while the section keeps 5000. Adding endpoints starts ClamD unless start
// is given as false.
TEST_F(FilterDefaults, ClamDEndpoints)
{
    const auto build = builder();
    ox::ClamdConfig empty;
    build.build_staging(&empty);
    EXPECT_FALSE(empty.start());
    EXPECT_TRUE(empty.has_endpoint());
    EXPECT_EQ(empty.read_timeout(), 5000u);
    EXPECT_TRUE(journal_.entries().empty());

    ox::ClamdConfig clamd;
    clamd.set_archive_max_level(100);
    ox::ClamdEndpointConfig& plain = *clamd.mutable_endpoint()->add_item();
    plain.set_tag("local");
    ox::ClamdEndpointConfig& slow = *clamd.mutable_endpoint()->add_item();
    slow.set_tag("slow");
    slow.set_read_timeout(500);
    build.build_staging(&clamd);
    EXPECT_TRUE(clamd.start());
    EXPECT_EQ(plain.read_timeout(), 5000u);
    EXPECT_EQ(plain.scan_timeout(), 180000u);
    EXPECT_EQ(plain.stream_max_length(), 26214400u);
    EXPECT_EQ(plain.archive_max_level(), 60u);
    EXPECT_TRUE(plain.detect_dialers());
    EXPECT_FALSE(plain.detect_jokes());
    EXPECT_TRUE(plain.has_clamd_socket());
    EXPECT_EQ(entry("ClamD.ArchiveMaxLevel"), "5 100 -> 60 [-, 60]");
    EXPECT_EQ(entry("ClamD.Endpoint.Local.ArchiveMaxLevel"), "none");
    EXPECT_EQ(entry("ClamD.Endpoint.Slow.ReadTimeout"), "5 0.5s -> 1s [1s, 1h]");
    EXPECT_EQ(clamd.read_timeout(), 5000u);

    ox::ClamdConfig stopped;
    stopped.set_start(false);
    stopped.mutable_endpoint()->add_item()->set_tag("x");
    build.build_staging(&stopped);
    EXPECT_FALSE(stopped.start());
}

// With no input, ICAPD gets two stock rules, also held in set 1. One blocks request URLs in the
// listed categories, and the other blocks the threat categories without VirusModification.
TEST_F(FilterDefaults, ICAPDRulesFollowListsAndSwitches)
{
    const auto build = builder();
    ox::ICAPDConfig empty;
    build.build_staging(&empty);
    EXPECT_EQ(rule_texts(empty.rule()),
              (std::vector<std::string>{
                  "direction request, url_category in " + categories + " : BLOCK as _match",
                  "threat_category in (KnownVirus, UnknownVirus, Adware, Dialer) : BLOCK as _match"}));
    EXPECT_EQ(empty.listen_address().port(), 1344u);
    EXPECT_EQ(empty.rule_set1().rule_size(), 2);

    // Turning off the three block switches drops the category rule. The blacklist entry adds a
    // request rule whose action is BLOCK as BlackList.
    ox::ICAPDConfig listed;
    listed.mutable_blacklist()->add_item("bad.example");
    for (const char* name : {"block_infection_source", "block_not_recommended",
                             "block_due_to_copyright_notice"})
        listed.GetReflection()->SetBool(&listed, listed.GetDescriptor()->FindFieldByName(name), false);
    *listed.mutable_rule_set0() = cf_parse_rules({"protocol in (SMTP), url_host in icapd.blacklist : PASS\n"
                                                  "protocol not in (SMTP), url_host in Other.List : PASS"});
    // Zero is below the 1 s floor here, so it is raised and journaled.
    listed.set_scan_timeout(0);
    build.build_staging(&listed);
    // From set 0, the rule limited to SMTP is dropped. The other rule loses its "not in (SMTP)"
    // condition, and its list name is printed quoted.
    const auto rules = rule_texts(listed.rule());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0], "url_host in \"Other.List\" : PASS");
    EXPECT_EQ(rules[1], "direction request, url_host in (\"bad.example\") : BLOCK as BlackList");
    EXPECT_EQ(rules[2].rfind("threat_category", 0), 0u);
    EXPECT_EQ(listed.rule_set3().rule_size(), 1);
    EXPECT_EQ(entry("ICAPD.ScanTimeout"), "5 0 -> 1s [1s, 1h]");
}

} // namespace
