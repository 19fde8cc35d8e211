/*
 * Tests cf_to_lex, which prints a rule set as one text per rule, and the stream operators for
 * lists. print() builds a one-rule set from protobuf text format and returns its single text,
 * failing the test on any other count. The cases fix the canonical form. Conditions are joined by
 * ", ", then " : " and the action follow, even when either side is empty. Keywords print in mixed
 * case, strings in double quotes with inner quotes doubled, and spam scores with two decimals.
 */
#include "common/rule_print.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rule_test.h"

namespace {

// The one text of a one-rule set.
std::string print(const std::string& text_format)
{
    const cf_lex_texts_t texts = cf_to_lex(cf_test_rules(text_format));
    EXPECT_EQ(texts.size(), 1u) << text_format;
    // On a wrong count the first text, or an empty one, is still returned, so the caller's
    // comparison reports too.
    return texts.empty() ? std::string() : texts.front();
}

TEST(RulePrint, WritesTheCanonicalForm)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        {"rule { condition { protocol_in_list { item: HTTP item: SMTP } } action { pass {} } }",
            "protocol in (Http, Smtp) : PASS"},
        {"rule { action { set_unwrap_ssl: true } }", " : set UnwrapSSL = true"},
        {"rule { condition { total_spam_score_gt: 0.8 } action { reject {} } }",
            "total_spam_score gt 0.80 : REJECT"},
        {"rule { condition { total_spam_score_lt: 0.805 } action { reject {} } }",
            "total_spam_score lt 0.81 : REJECT"},
        {"rule { condition { total_spam_score_gt: 5 } action { reject {} } }",
            "total_spam_score gt 5.00 : REJECT"},
        {"rule { condition { negative: true sni_host_lookup: 'Blacklist' } action { pass {} } }",
            "sni_host not in \"Blacklist\" : PASS"},
        {"rule { condition { negative: false direction: D_RESPONSE } action { ask {} } }",
            "direction response : ASK"},
        {"rule { condition { src_ip_in_list { addr_list { ip { address: '1.2.3.4' } }"
         " net_list { network { address: '10.0.0.0' mask: 8 } } } } action { reject {} } }",
            "src_ip in (10.0.0.0/8, 1.2.3.4) : REJECT"},
        {"rule { action { reject { description: '' } } }", " : REJECT \"\""},
        {"rule { action { tempfail { description: 'say \"no\"' } } }",
            " : TEMPFAIL \"say \"\"no\"\"\""},
        {"rule { condition { list_file: '/etc/users' user_in_list { item: 'a' } }"
         " action { reject {} } }",
            "user in file(\"/etc/users\") : REJECT"},
        {"rule { condition { list_file: '/etc/x' url_host_lookup: 'L' } action { pass {} } }",
            "url_host in \"L\" : PASS"},
        {"rule { condition { url_host_dnsxl_in_list { item { zone: 'z' mask: 255 value: 2 }"
         " item { zone: 'm' mask: 16909060 value: 16909060 } item { zone: 'c' mask: 0 value: 0 }"
         " } } action { pass {} } }",
            "url_host in dnsxl(\"z\" : 0.0.0.2, \"m\" : mask 1.2.3.4, \"c\") : PASS"},
        {"rule { condition { url_category_in_list { item: UC_BLACK_LIST item: UC_OWNERS_NOTICE } }"
         " action { block_as_match {} } }",
            "url_category in (BlackList, OwnersNotice) : BLOCK as _match"},
        {"rule { condition { threat_category_in_list { item: SE_KNOWN_VIRUS item: SE_HACKTOOL } }"
         " action { repack_as_match {} } }",
            "threat_category in (KnownVirus, Hacktool) : REPACK as _match"},
        {"rule { condition { connection_match_by_sni_host { item { first: 'a' second: 'b' } } }"
         " condition { smtp_rcpt_to_all_match {} } action { block_as_blacklist {} } }",
            "(proc, sni_host) match ({\"a\", \"b\"}), smtp_rcpt_to all match () : BLOCK as BlackList"},
        {"rule { condition { proc_in_list { path: '/bin/a' } } condition { divert: D_INPUT }"
         " action { set_http_templates_dir: 'in' } }",
            "proc in (\"/bin/a\"), divert input : set HttpTemplatesDir = \"in\""},
        {"rule { action { add_header { name: 'X' value: '' } } }", " : ADD_HEADER(\"X\", \"\")"},
        {"rule { action { change_header { name: 'S' value_components { literal: '[SPAM] ' }"
         " value_components { original_value {} } } } }",
            " : CHANGE_HEADER(\"S\", \"[SPAM] \" + _value)"},
        {"rule { action { change_header { name: 'S' } } }", " : CHANGE_HEADER(\"S\")"},
        {"rule { condition {} condition { user_lookup: 'u' } }", ", user in \"u\" : "},
    };
    for (const auto& [rules, text] : cases)
        EXPECT_EQ(print(rules), text) << rules;
}

TEST(RulePrint, EmptyRuleSetIsOneEmptyText)
{
    // Even with no rules there is one empty text, and parsing it back gives no rules, so the round
    // trip holds.
    EXPECT_EQ(cf_to_lex(ox::RuleSet()), cf_lex_texts_t {""});
    cf_test_expect_round_trip(ox::RuleSet());
}

TEST(RulePrint, PresentEmptyDescriptionReadsBackAbsent)
{
    ox::RuleSet read;
    // An empty description prints as "", and the parser reads an empty string as no description,
    // so presence does not survive the round trip.
    cf_from_lex(cf_to_lex(cf_test_rules("rule { action { reject { description: '' } } }")), &read);
    EXPECT_FALSE(read.rule(0).action().reject().has_description());
}

TEST(RulePrint, ListsPrintOnTheirOwn)
{
    std::ostringstream out;
    // Lists stream without any rule around them: an empty list prints "()", and protocol items
    // print in their mixed-case names.
    out << ox::StringList() << ' ' << cf_test_rules("rule { condition { protocol_in_list {"
                                                    " item: POP3 item: IMAP } } }")
                                          .rule(0)
                                          .condition(0)
                                          .protocol_in_list();
    EXPECT_EQ(out.str(), "() (Pop3, Imap)");
}

} // namespace
