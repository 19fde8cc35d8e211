/*
 * Fills absent fields of the macOS firewall configuration with defaults, loads and fills its
 * numbered rule sets, and then rebuilds the single rule_set field from them. Filling is given
 * cf_mac_firewall_default_set, which is called with a set's index. Joining follows, and its result
 * is reduced against this configuration.
 */
#include "list.pb.h"
#include "log.pb.h"
#include "mac_firewall_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/block_lists.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/mac_firewall_rules.h"
#include "vadodor/config/rule_set_fields.h"

namespace {
const std::string firewall_ident = "orvex-firewall";
}

void cf_config_builder_t::build_staging(ox::MacFirewallConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    // Before any default: whether the administrator's sets are the stock ones.
    const bool stock = cf_firewall_stock_rules(*config, cf_mac_firewall_stock_variants);

    default_logging(config, firewall_ident);
    if (!config->has_exe_path())
        config->set_exe_path("");
    // Unlike the Linux firewall, start here defaults to true instead of being derived from
    // diverts.
    if (!config->has_start())
        config->set_start(true);
    if (!config->has_learning_mode())
        config->set_learning_mode(false);
    cf_default_firewall_switches(*config);
    if (!config->has_sni_check_address())
        config->set_sni_check_address(true);
    config->mutable_whitelist();
    config->mutable_blacklist();
    config->mutable_dont_ask_list();
    cf_default_block_switches(*config);
    default_scan_settings(*config, {30000, 8, 8, 8, 8, 500});
    load_rule_lists(*config, "rule_set", cf_firewall_rule_sets);
    cf_fill_rule_sets(*config, "rule_set", cf_firewall_rule_sets,
                      [config](int n) { return cf_mac_firewall_default_set(n, *config); });

    actual_log(*config->mutable_actual_log(), config->log(), firewall_ident);
    config->set_kernel_module_path("");
    ox::RuleSet& rules = *config->mutable_rule_set();
    // It is cleared first so the join starts empty; a rule_set the administrator gave is replaced,
    // not appended to.
    rules.Clear();
    cf_join_rule_sets(*config, "rule_set", cf_firewall_rule_sets, rules);
    reduce(rules, *config);
    config->set_wardengate_mode(stock);
}
