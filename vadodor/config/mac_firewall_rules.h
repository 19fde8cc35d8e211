#pragma once
// The stock rule sets and the named lists of the macOS firewall.

#include <vector>

namespace ox {
class MacFirewallConfig;
class RuleSet;
} // namespace ox

// The stock sets 1, 3, 5, 7 and 9, each from its fixed texts and parameters.
ox::RuleSet cf_mac_firewall_rule_set1(bool unwrap_ssl);
ox::RuleSet cf_mac_firewall_rule_set3(bool sni_check_address, bool unwrap_ssl);
ox::RuleSet cf_mac_firewall_rule_set5();
ox::RuleSet cf_mac_firewall_rule_set7(bool learning_mode);
ox::RuleSet cf_mac_firewall_rule_set9(bool learning_mode);

// Every variant of the stock set `n` (odd), one per combination of its
// parameters, in the order the stock test compares them; none for other n.
// Parsed once per process.
const std::vector<ox::RuleSet>& cf_mac_firewall_stock_variants(int n);

// The set `n` that an absent option takes under the current options: the
// stock set for odd n, an empty set for even n.
ox::RuleSet cf_mac_firewall_default_set(int n, const ox::MacFirewallConfig& config);

// Resolves the lookups of MacFirewall.Blacklist, .Whitelist and .DontAskList
// (as pattern pairs), .BlockCategory and .BlockThreat, and drops the rules
// that name an empty list.
void reduce(ox::RuleSet& set, const ox::MacFirewallConfig& config);
