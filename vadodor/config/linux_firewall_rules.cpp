/*
 * Builds the Linux firewall's stock rule sets from rule texts and reduces a rule set against the
 * firewall's named lists. Each odd set number has a builder whose text depends on configuration
 * flags. cf_linux_firewall_default_set calls the builder for a number with the current
 * configuration, while cf_linux_firewall_stock_variants holds every text each number can take,
 * parsed once. reduce registers the five LinuxFirewall lists, each with a filler that reads the
 * configuration, and hands them to cf_reduce_rules.
 */
#include "vadodor/config/linux_firewall_rules.h"

#include <string>

#include "linux_firewall_config.pb.h"
#include "list.pb.h"
#include "rules.pb.h"
#include "vadodor/config/block_lists.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/named_lists.h"
#include "vadodor/config/rule_set_fields.h"

ox::RuleSet cf_linux_firewall_rule_set1(bool unwrap_ssl)
{
    // Set 1 lets excluded processes pass on output, sets unwrap_ssl from the flag, and picks the
    // template directories by direction.
    const std::string text = std::string("divert output, proc in LinuxFirewall.ExcludedProc : PASS\n"
                                         "set unwrap_ssl = ") +
                             (unwrap_ssl ? "true" : "false") +
                             "\n"
                             "divert output : set HttpTemplatesDir = 'output'\n"
                             "divert input  : set HttpTemplatesDir = 'input'\n"
                             "set MailTemplatesDir = 'firewall'";
    return cf_parse_rules({text.c_str()});
}

ox::RuleSet cf_linux_firewall_rule_set3(bool sni_check_address, bool unwrap_ssl)
{
    // With the SNI check off, set 3 is empty whatever unwrap_ssl is, so both stock variants with
    // false are empty sets.
    if (!sni_check_address)
        return {};
    const char* const unwrap =
        "sni_host in LinuxFirewall.Blacklist : SET unwrap_ssl = TRUE\n"
        "sni_host not in LinuxFirewall.Blacklist, sni_host in LinuxFirewall.Whitelist : PASS\n"
        "sni_host not in LinuxFirewall.Blacklist, sni_host not in LinuxFirewall.Whitelist, "
        "sni_category in LinuxFirewall.BlockCategory : SET unwrap_ssl = TRUE";
    const char* const block =
        "protocol not in (HTTP), sni_host in LinuxFirewall.Blacklist : BLOCK as BlackList\n"
        "protocol not in (HTTP), sni_host in LinuxFirewall.Whitelist : PASS\n"
        "protocol not in (HTTP), sni_category in LinuxFirewall.BlockCategory : BLOCK as _match";
    // With unwrap_ssl on, only the block text is parsed; with it off, the unwrap text comes first
    // and the block text follows.
    return unwrap_ssl ? cf_parse_rules({block}) : cf_parse_rules({unwrap, block});
}

ox::RuleSet cf_linux_firewall_rule_set5()
{
    return cf_parse_rules(
        {"protocol in (HTTP), direction REQUEST, url_host in LinuxFirewall.Blacklist : BLOCK as "
         "BlackList\n"
         "protocol in (HTTP), direction REQUEST, url_host in LinuxFirewall.Whitelist : PASS"});
}

ox::RuleSet cf_linux_firewall_rule_set7()
{
    return cf_parse_rules({"protocol in (HTTP), direction REQUEST, url_category in "
                           "LinuxFirewall.BlockCategory : BLOCK as _match"});
}

ox::RuleSet cf_linux_firewall_rule_set9(bool antispam_installed)
{
    std::string text =
        "protocol in (HTTP), divert input, direction REQUEST, threat_category in "
        "LinuxFirewall.BlockThreat : BLOCK as _match\n"
        "protocol in (HTTP), direction RESPONSE, threat_category in LinuxFirewall.BlockThreat : "
        "BLOCK as _match\n"
        "protocol in (SMTP), threat_category in LinuxFirewall.BlockThreat : REJECT\n"
        "protocol in (SMTP), url_category in LinuxFirewall.BlockCategory : REJECT\n";
    // The spam-score rules are added only when antispam is installed; the SMTP one ends in "\n"
    // because the POP3 and IMAP rules follow it.
    if (antispam_installed)
        text += "protocol in (SMTP), total_spam_score gt 0.80 : REJECT\n";
    text += "protocol in (POP3, IMAP), threat_category in LinuxFirewall.BlockThreat : REPACK as "
            "_match\n"
            "protocol in (POP3, IMAP), url_category in LinuxFirewall.BlockCategory : REPACK as "
            "_match";
    // The leading "\n" is needed because the text before it ends without a line break.
    if (antispam_installed)
        text += "\nprotocol in (POP3, IMAP), total_spam_score gt 0.80 : REPACK as _match";
    return cf_parse_rules({text.c_str()});
}

const std::vector<ox::RuleSet>& cf_linux_firewall_stock_variants(int n)
{
    // Every build compares against these, and their texts never change.
    static const std::vector<ox::RuleSet> variants[] = {
        {},
        {cf_linux_firewall_rule_set1(true), cf_linux_firewall_rule_set1(false)},
        {},
        {cf_linux_firewall_rule_set3(true, true), cf_linux_firewall_rule_set3(true, false),
         cf_linux_firewall_rule_set3(false, true), cf_linux_firewall_rule_set3(false, false)},
        {},
        {cf_linux_firewall_rule_set5()},
        {},
        {cf_linux_firewall_rule_set7()},
        {},
        {cf_linux_firewall_rule_set9(true), cf_linux_firewall_rule_set9(false)},
    };
    // The array index is the set number; 0 and the even numbers have no variants. The array is
    // built on the first call and reused after.
    return cf_stock_variants_of(variants, n);
}

ox::RuleSet cf_linux_firewall_default_set(int n, const ox::LinuxFirewallConfig& config,
                                          bool antispam_installed)
{
    // Only the odd numbers 1 to 9 have a default; any other number gives an empty set.
    switch (n) {
    case 1: return cf_linux_firewall_rule_set1(config.unwrap_ssl());
    case 3: return cf_linux_firewall_rule_set3(config.sni_check_address(), config.unwrap_ssl());
    case 5: return cf_linux_firewall_rule_set5();
    case 7: return cf_linux_firewall_rule_set7();
    case 9: return cf_linux_firewall_rule_set9(antispam_installed);
    default: return {};
    }
}

void reduce(ox::RuleSet& set, const ox::LinuxFirewallConfig& config)
{
    // The fillers capture config by reference, and lists lives only within this call, so config
    // outlives every use of them.
    cf_named_lists_t lists;
    lists.add<ox::StringList>("LinuxFirewall.Blacklist",
                              [&](ox::StringList& list) { list = config.blacklist(); });
    lists.add<ox::StringList>("LinuxFirewall.Whitelist",
                              [&](ox::StringList& list) { list = config.whitelist(); });
    lists.add<ox::UrlCategoryList>("LinuxFirewall.BlockCategory", [&](ox::UrlCategoryList& list) {
        cf_block_categories(config, list);
    });
    lists.add<ox::VirusTypeList>("LinuxFirewall.BlockThreat", [&](ox::VirusTypeList& list) {
        cf_block_threats(config, true, list);
    });
    lists.add<ox::PathList>("LinuxFirewall.ExcludedProc",
                            [&](ox::PathList& list) { list = config.excluded_proc(); });
    cf_reduce_rules(set, lists, false);
}
