/*
 * Builds the macOS firewall's stock rule sets from fixed rule texts and binds the list names those
 * rules use. Each numbered set function picks texts by configuration flags and parses them with
 * cf_parse_rules. cf_mac_firewall_default_set sends a set number and the configuration to the
 * matching function. cf_mac_firewall_stock_variants parses every flag combination once into a
 * static table indexed by that number. reduce runs on a chosen set and binds each MacFirewall name
 * to a list built lazily from the same configuration.
 */
#include "vadodor/config/mac_firewall_rules.h"

#include <string>

#include "list.pb.h"
#include "mac_firewall_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/block_lists.h"
#include "vadodor/config/connection_match_patterns.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/named_lists.h"
#include "vadodor/config/rule_set_fields.h"

ox::RuleSet cf_mac_firewall_rule_set1(bool unwrap_ssl)
{
    // The first line writes the flag as a literal, so set 1 has exactly two forms; the other lines
    // set the template folders for each divert direction and for mail.
    const std::string text = std::string("set unwrap_ssl = ") + (unwrap_ssl ? "true" : "false") +
                             "\n"
                             "divert output : set HttpTemplatesDir = 'output'\n"
                             "divert input  : set HttpTemplatesDir = 'input'\n"
                             "set MailTemplatesDir = 'firewall'";
    return cf_parse_rules({text.c_str()});
}

ox::RuleSet cf_mac_firewall_rule_set3(bool sni_check_address, bool unwrap_ssl)
{
    // Without the SNI address check the whole set is empty, including the non-HTTP block rules
    // below.
    if (!sni_check_address)
        return {};
    // BlackList and WhiteList differ in case from the names that reduce registers; they still
    // resolve because named-list lookup ignores case.
    const char* const address =
        "(proc, dst_address) match MacFirewall.BlackList : BLOCK as BlackList\n"
        "(proc, dst_address) match MacFirewall.WhiteList : PASS\n";
    const char* const unwrap =
        "(proc, sni_host) match MacFirewall.Blacklist : SET unwrap_ssl = TRUE\n"
        "(proc, sni_host) not match MacFirewall.Blacklist, (proc, sni_host) match "
        "MacFirewall.Whitelist : PASS\n"
        "(proc, sni_host) not match MacFirewall.Blacklist, (proc, sni_host) not match "
        "MacFirewall.Whitelist, sni_category in MacFirewall.BlockCategory : SET unwrap_ssl = TRUE";
    const char* const block =
        "protocol not in (HTTP), (proc, sni_host) match MacFirewall.Blacklist : BLOCK as BlackList\n"
        "protocol not in (HTTP), (proc, sni_host) match MacFirewall.Whitelist : PASS\n"
        "protocol not in (HTTP), sni_category in MacFirewall.BlockCategory : BLOCK as _match";
    // The SNI rules that set unwrap_ssl are included only when unwrap_ssl is false; either way the
    // address rules come first and the non-HTTP block rules last.
    return unwrap_ssl ? cf_parse_rules({address, block}) : cf_parse_rules({address, unwrap, block});
}

ox::RuleSet cf_mac_firewall_rule_set5()
{
    return cf_parse_rules(
        {"protocol in (HTTP), direction REQUEST, (proc, url) match MacFirewall.Blacklist : BLOCK "
         "as BlackList\n"
         "protocol in (HTTP), direction REQUEST, (proc, url) match MacFirewall.Whitelist : PASS"});
}

ox::RuleSet cf_mac_firewall_rule_set7(bool learning_mode)
{
    const char* const ask =
        "protocol in (HTTP), direction REQUEST, (proc, dst_address) not match "
        "MacFirewall.DontAskList, (proc, url) not match MacFirewall.DontAskList : ASK";
    const char* const block = "protocol in (HTTP), direction REQUEST, url_category in "
                              "MacFirewall.BlockCategory : BLOCK as _match";
    return learning_mode ? cf_parse_rules({ask, block}) : cf_parse_rules({block});
}

ox::RuleSet cf_mac_firewall_rule_set9(bool learning_mode)
{
    const char* const response = "protocol in (HTTP), direction RESPONSE, threat_category in "
                                 "MacFirewall.BlockThreat : BLOCK as _match";
    const char* const ask =
        "protocol not in (HTTP), (proc, dst_address) not match MacFirewall.DontAskList : ASK";
    const char* const mail =
        "protocol in (SMTP), threat_category in MacFirewall.BlockThreat : REJECT\n"
        "protocol in (SMTP), url_category in MacFirewall.BlockCategory : REJECT\n"
        "protocol in (POP3, IMAP), threat_category in MacFirewall.BlockThreat : REPACK as _match\n"
        "protocol in (POP3, IMAP), url_category in MacFirewall.BlockCategory : REPACK as _match";
    // With learning mode the non-HTTP ASK rule sits between the HTTP response rule and the mail
    // rules; SMTP findings get REJECT while POP3 and IMAP ones get REPACK.
    return learning_mode ? cf_parse_rules({response, ask, mail}) : cf_parse_rules({response, mail});
}

const std::vector<ox::RuleSet>& cf_mac_firewall_stock_variants(int n)
{
    // Every build compares against these, and their texts never change.
    static const std::vector<ox::RuleSet> variants[] = {
        {},
        {cf_mac_firewall_rule_set1(true), cf_mac_firewall_rule_set1(false)},
        {},
        {cf_mac_firewall_rule_set3(true, true), cf_mac_firewall_rule_set3(true, false),
         cf_mac_firewall_rule_set3(false, true), cf_mac_firewall_rule_set3(false, false)},
        {},
        {cf_mac_firewall_rule_set5()},
        {},
        {cf_mac_firewall_rule_set7(true), cf_mac_firewall_rule_set7(false)},
        {},
        {cf_mac_firewall_rule_set9(true), cf_mac_firewall_rule_set9(false)},
    };
    return cf_stock_variants_of(variants, n);
}

ox::RuleSet cf_mac_firewall_default_set(int n, const ox::MacFirewallConfig& config)
{
    // Each case reads only the flags its set depends on; any number without a case, including
    // every even one, gets an empty set.
    switch (n) {
    case 1: return cf_mac_firewall_rule_set1(config.unwrap_ssl());
    case 3: return cf_mac_firewall_rule_set3(config.sni_check_address(), config.unwrap_ssl());
    case 5: return cf_mac_firewall_rule_set5();
    case 7: return cf_mac_firewall_rule_set7(config.learning_mode());
    case 9: return cf_mac_firewall_rule_set9(config.learning_mode());
    default: return {};
    }
}

void reduce(ox::RuleSet& set, const ox::MacFirewallConfig& config)
{
    // Each builder holds a pointer into config, so config must outlive lists; here lists is local
    // and used only by cf_reduce_rules before the function returns.
    auto patterns = [](const ox::ConnectionMatchList& entries) {
        return [entries = &entries](ox::StringPairList& list) {
            cf_connection_match_patterns(*entries, list);
        };
    };
    // The lists are only registered here; a builder runs the first time a rule names its list, so
    // a list that no rule names is never built.
    cf_named_lists_t lists;
    lists.add<ox::StringPairList>("MacFirewall.Blacklist", patterns(config.blacklist()));
    lists.add<ox::StringPairList>("MacFirewall.Whitelist", patterns(config.whitelist()));
    lists.add<ox::StringPairList>("MacFirewall.DontAskList", patterns(config.dont_ask_list()));
    lists.add<ox::UrlCategoryList>("MacFirewall.BlockCategory", [&](ox::UrlCategoryList& list) {
        cf_block_categories(config, list);
    });
    lists.add<ox::VirusTypeList>("MacFirewall.BlockThreat", [&](ox::VirusTypeList& list) {
        cf_block_threats(config, true, list);
    });
    cf_reduce_rules(set, lists, true);
}
