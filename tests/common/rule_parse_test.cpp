/*
 * Tests cf_rule_parse, which turns rule text into an ox::RuleSet, and cf_from_lex, which does the
 * same for a list of texts. Expected results are written in protobuf text format, built through
 * cf_test_rules and compared with MessageDifferencer::Equals, so a field set to its default
 * differs from one left unset. parsed_cases feeds both the parse test and a round trip through the
 * printer. Failures are checked by the exact what() of the thrown boost::system::system_error.
 * Partial results show that parsing appends to the given set and keeps what it built before an
 * error.
 */
#include "common/rule_parse.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/system/system_error.hpp>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "rule_test.h"

namespace {

ox::RuleSet parse(const std::string& text)
{
    // A fresh set each time, because cf_rule_parse appends to whatever the set already holds.
    ox::RuleSet rules;
    cf_rule_parse(text, rules);
    return rules;
}

// what() of the failure, or "" when the text parses.
std::string failure(const std::string& text)
{
    // Only system_error is caught; any other exception type escapes to the calling test.
    try {
        parse(text);
    } catch (const boost::system::system_error& error) {
        return error.what();
    }
    return "";
}

std::string syntax_error(const std::string& token)
{
    // The message form for a token that scans but that the grammar cannot take where it stands.
    return "syntax error: \"" + token + "\": Invalid option value";
}

// Rule texts and the rule sets they give, in the text format of the messages.
const std::vector<std::pair<std::string, std::string>> parsed_cases {
    {"", ""},
    {"PASS", "rule { action { pass {} } }"},
    {": ASK", "rule { action { ask {} } }"},
    {"protocol in (HTTP, smtp) : PASS",
        "rule { condition { protocol_in_list { item: HTTP item: SMTP } } action { pass {} } }"},
    {"protocol in(HTTP):PASS",
        "rule { condition { protocol_in_list { item: HTTP } } action { pass {} } }"},
    {"protocol not not in (HTTP): PASS",
        "rule { condition { protocol_in_list { item: HTTP } } action { pass {} } }"},
    {"direction not request: PASS",
        "rule { condition { negative: true direction: D_REQUEST } action { pass {} } }"},
    {"divert output, direction RESPONSE : DISCARD",
        "rule { condition { divert: D_OUTPUT } condition { direction: D_RESPONSE }"
        " action { discard {} } }"},
    {"protocol in ( ) : PASS", "rule { condition { protocol_in_list {} } action { pass {} } }"},
    {"src_ip in (): PASS",
        "rule { condition { src_ip_in_list { net_list {} addr_list {} } } action { pass {} } }"},
    {"src_ip not in (10.0.0.0/8, 1.2.3.4): PASS",
        "rule { condition { negative: true src_ip_in_list {"
        " net_list { network { address: '10.0.0.0' mask: 8 } }"
        " addr_list { ip { address: '1.2.3.4' } } } } action { pass {} } }"},
    {"user in 'Admins': PASS", "rule { condition { user_lookup: 'Admins' } action { pass {} } }"},
    {"user in Admins: PASS", "rule { condition { user_lookup: 'Admins' } action { pass {} } }"},
    {"user in '': PASS", "rule { condition { user_lookup: '' } action { pass {} } }"},
    {"url_host in dnsxl('a': mask 1.2.3.4, 'b': 127.0.0.2, 'c'): PASS",
        "rule { condition { url_host_dnsxl_in_list {"
        " item { zone: 'a' mask: 16909060 value: 16909060 }"
        " item { zone: 'b' mask: 4294967295 value: 2130706434 }"
        " item { zone: 'c' mask: 0 value: 0 } } } action { pass {} } }"},
    {"src_ip in dnsxl( 'z' : 1.2.3.4 ): PASS",
        "rule { condition { src_ip_dnsxl_in_list {"
        " item { zone: 'z' mask: 4294967295 value: 16909060 } } } action { pass {} } }"},
    {"user in ('a'): REJECT 'x', PASS",
        "rule { condition { user_in_list { item: 'a' } } action { reject { description: 'x' } } }"
        "rule { condition { user_in_list { item: 'a' } } action { pass {} } }"},
    {"user in ('a'): REJECT 'x', REJECT",
        "rule { condition { user_in_list { item: 'a' } } action { reject { description: 'x' } } }"
        "rule { condition { user_in_list { item: 'a' } } action { reject { description: 'x' } } }"},
    {"user in ('a'): REJECT 'x', REJECT 'y'",
        "rule { condition { user_in_list { item: 'a' } } action { reject { description: 'x' } } }"
        "rule { condition { user_in_list { item: 'a' } } action { reject { description: 'y' } } }"},
    {"CHANGE_HEADER('A', 'x'), CHANGE_HEADER('B', 'y'); CHANGE_HEADER('C', 'z')",
        "rule { action { change_header { name: 'A' value_components { literal: 'x' } } } }"
        "rule { action { change_header { name: 'B' value_components { literal: 'y' } } } }"
        "rule { action { change_header { name: 'C' value_components { literal: 'z' } } } }"},
    {"CHANGE_HEADER('Subject', '[SPAM] ' + _value)",
        "rule { action { change_header { name: 'Subject' value_components { literal: '[SPAM] ' }"
        " value_components { original_value {} } } } }"},
    {"PASS PASS", "rule { action { pass {} } } rule { action { pass {} } }"},
    {"PASS,PASS", "rule { action { pass {} } } rule { action { pass {} } }"},
    {"PASS:PASS", "rule { action { pass {} } } rule { action { pass {} } }"},
    {"PASS ;; ;", "rule { action { pass {} } }"},
    {"REJECT ''", "rule { action { reject {} } }"},
    {"TEMPFAIL 'later'", "rule { action { tempfail { description: 'later' } } }"},
    {"REPACK as _match", "rule { action { repack_as_match {} } }"},
    {"url_category in (AdultContent, copyright_notice) : BLOCK as _match",
        "rule { condition { url_category_in_list { item: UC_ADULT_CONTENT item: UC_OWNERS_NOTICE } }"
        " action { block_as_match {} } }"},
    {"threat_category in (KnownVirus, Hacktool) : BLOCK as BlackList",
        "rule { condition { threat_category_in_list { item: SE_KNOWN_VIRUS item: SE_HACKTOOL } }"
        " action { block_as_blacklist {} } }"},
    {"total_spam_score gt 0.80 : REJECT",
        "rule { condition { total_spam_score_gt: 0.8 } action { reject {} } }"},
    {"total_spam_score lt 1. : REJECT",
        "rule { condition { total_spam_score_lt: 1 } action { reject {} } }"},
    {"smtp_rcpt_to not all match ('a@b') : DISCARD",
        "rule { condition { negative: true smtp_rcpt_to_all_match { item: 'a@b' } }"
        " action { discard {} } }"},
    {"proc in ('/bin/a', '/bin/b') : PASS",
        "rule { condition { proc_in_list { path: '/bin/a' path: '/bin/b' } } action { pass {} } }"},
    {"user in file ( '/etc/users' ) : REJECT",
        "rule { condition { list_file: '/etc/users' user_in_list {} } action { reject {} } }"},
    {"src_ip not in file('/etc/ips') : REJECT",
        "rule { condition { negative: true list_file: '/etc/ips' src_ip_in_list {} }"
        " action { reject {} } }"},
    {"( proc , url ) not match ({'a', 'b'}, { \"c\" , 'd' }) : PASS",
        "rule { condition { negative: true connection_match_by_url {"
        " item { first: 'a' second: 'b' } item { first: 'c' second: 'd' } } }"
        " action { pass {} } }"},
    {"(proc, dst_address) match'List' : ASK",
        "rule { condition { connection_match_by_ip_lookup: 'List' } action { ask {} } }"},
    {"set unwrap_ssl = true", "rule { action { set_unwrap_ssl: true } }"},
    {"SET UnwrapSSL=FALSE", "rule { action { set_unwrap_ssl: false } }"},
    {"divert input  : set HttpTemplatesDir = 'input'",
        "rule { condition { divert: D_INPUT } action { set_http_templates_dir: 'input' } }"},
    {"set MailTemplatesDir = 'firewall'", "rule { action { set_mail_templates_dir: 'firewall' } }"},
    {"ADD_HEADER('X-Spam', '')", "rule { action { add_header { name: 'X-Spam' value: '' } } }"},
    {"url match ICAPD.Adlist : BLOCK as BlackList",
        "rule { condition { url_match_lookup: 'ICAPD.Adlist' } action { block_as_blacklist {} } }"},
};

TEST(RuleParse, BuildsTheRulesOfEachText)
{
    for (const auto& [text, expected] : parsed_cases) {
        ox::RuleSet rules;
        try {
            rules = parse(text);
        } catch (const std::exception& error) {
            // A throw is recorded and the loop moves on, so one bad case does not hide the others.
            ADD_FAILURE() << text << ": " << error.what();
            continue;
        }
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
            rules, cf_test_rules(expected)))
            << text << "\n gave " << rules.ShortDebugString();
    }
}

TEST(RuleParse, EveryParsedRulePrintsAndReadsBack)
{
    // Prints each expected set with cf_to_lex and parses it back, which holds the printer and the
    // parser to agreement on every shape in the table, not only on the texts written here.
    for (const auto& [text, expected] : parsed_cases)
        cf_test_expect_round_trip(cf_test_rules(expected));
}

TEST(RuleParse, NegationIsNeverWrittenFalse)
{
    // The two negations must leave negative absent, not false; Equals would tell the two apart
    // against the expected sets.
    const ox::RuleSet rules = parse("protocol not not in (HTTP): PASS");
    ASSERT_EQ(rules.rule_size(), 1);
    EXPECT_FALSE(rules.rule(0).condition(0).has_negative());
}

TEST(RuleParse, RejectsTextsWithTheirExactErrors)
{
    // A bare "Invalid option value" comes when the text ends early or an address does not convert.
    // "invalid token" comes when the scanner meets a character that begins no token, and
    // syntax_error names the first token the grammar refuses. Tokens are checked as they arrive:
    // in "protocol in (FTP) : PASS -", FTP is reported before the dash is scanned. 1.01 names "1"
    // because the number token stops at 1.0. No space may stand between dnsxl and its "(". A
    // string must be parted from REJECT by space, and only BLOCK and REPACK take "as".
    const std::vector<std::pair<std::string, std::string>> cases {
        {" ", "Invalid option value"},
        {"protocol in (HTTP)", "Invalid option value"},
        {"set", "Invalid option value"},
        {"user in ('a'", "Invalid option value"},
        {"protocol in (HTTP) -", "invalid token: \"-\": Invalid option value"},
        {"x-y", syntax_error("x")},
        {"protocol in (FTP): PASS", syntax_error("FTP")},
        {"url_host in (example): PASS", syntax_error("example")},
        {"REJECT'x'", syntax_error("'x'")},
        {"total_spam_score gt 1.01: PASS", syntax_error("1")},
        {"url_host in dnsxl ('a'): PASS", syntax_error(" ")},
        {"; PASS", syntax_error(";")},
        {"smtp_rcpt_to all not match ('a') : PASS", syntax_error("not")},
        {"(proc, url) match ('a') : PASS", syntax_error("'a'")},
        {"protocol in (FTP) : PASS -", syntax_error("FTP")},
        {"protocol in LinuxFirewall.Protocols : PASS", syntax_error("LinuxFirewall.Protocols")},
        {"header match Name : PASS", syntax_error("Name")},
        {"(proc, url) match file('/x') : PASS", syntax_error("file")},
        {"url_category in (BlackList) : PASS", syntax_error("BlackList")},
        {"REJECT as _match", syntax_error("as")},
        {"user in ('a') REJECT", syntax_error("REJECT")},
        {"src_ip in (300.1.1.1 xyz", "Invalid option value"},
        {"src_ip in (192.168.1.1/24): PASS", "Invalid option value"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(failure(text), expected) << text;
}

TEST(RuleParse, DnsListAddressesMustBeDottedIpv4)
{
    // dnsxl addresses must be dotted IPv4 without a prefix. An IPv6 address or a network fails
    // with the system code EINVAL, not the project code of the other parse errors.
    for (const std::string text : {"url_host in dnsxl('a': ::1): PASS",
             "src_ip in dnsxl('a': mask 10.0.0.0/8): PASS"}) {
        try {
            parse(text);
            ADD_FAILURE() << text << " parsed";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(),
                boost::system::error_code(EINVAL, boost::system::system_category()))
                << text;
        }
    }
}

TEST(RuleParse, KeepsRulesBeforeAFailureAndAppends)
{
    ox::RuleSet rules = parse("PASS");
    // Parsing appends and does not roll back: PASS stays, REJECT is added, and the rule being
    // built when x-y failed keeps its condition without an action.
    EXPECT_THROW(cf_rule_parse("REJECT; protocol in (HTTP), x-y", rules), boost::system::system_error);
    ASSERT_EQ(rules.rule_size(), 3);
    EXPECT_TRUE(rules.rule(0).action().has_pass());
    EXPECT_TRUE(rules.rule(1).action().has_reject());
    EXPECT_EQ(rules.rule(2).condition_size(), 1);
    EXPECT_FALSE(rules.rule(2).has_action());
}

TEST(RuleParse, FromLexClearsThenParsesEveryText)
{
    ox::RuleSet rules = parse("ASK ASK ASK");
    // cf_from_lex clears the set first (the three ASK rules go), then parses each text in turn
    // into it.
    cf_from_lex(cf_lex_texts_t {"PASS", "REJECT"}, &rules);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        rules, cf_test_rules("rule { action { pass {} } } rule { action { reject {} } }")));

    cf_from_lex(cf_lex_texts_t {}, &rules);
    EXPECT_EQ(rules.rule_size(), 0);

    // A failing text stops the walk. The earlier texts' rules and the failing text's leading
    // DISCARD stay, making two rules, and ASK is never read.
    EXPECT_THROW(cf_from_lex(cf_lex_texts_t {"PASS", "DISCARD; x-y", "ASK"}, &rules),
        boost::system::system_error);
    ASSERT_EQ(rules.rule_size(), 2);
    EXPECT_TRUE(rules.rule(1).action().has_discard());
}

} // namespace
