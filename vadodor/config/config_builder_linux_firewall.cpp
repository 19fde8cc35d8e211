/*
 * Fills the Linux firewall configuration's absent fields with defaults inside its INI section,
 * loads its rule lists, and then derives the fields that the administrator cannot set. Those
 * derived fields come last: actual_log from the finished log settings, trusted_group copied from
 * Root, wardengate_mode from the stock-rules check, and start from the two divert types.
 */
#include "divert.pb.h"
#include "linux_firewall_config.pb.h"
#include "list.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/block_lists.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/linux_firewall_rules.h"

namespace {
// One name serves both default_logging and actual_log, so the defaulted log and the derived one
// carry the same ident.
const std::string firewall_ident = "orvex-firewall";
}

void cf_config_builder_t::build_staging(ox::LinuxFirewallConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    // Before any default: whether the administrator's sets are the stock ones.
    const bool stock = cf_firewall_stock_rules(*config, cf_linux_firewall_stock_variants);

    default_logging(config, firewall_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-firewall");
    if (!config->has_input_divert())
        config->mutable_input_divert()->set_type(ox::InputDivert::OFF);
    if (!config->has_output_divert())
        config->mutable_output_divert()->set_type(ox::OutputDivert::OFF);
    cf_default_firewall_switches(*config);
    if (!config->has_sni_check_address())
        config->set_sni_check_address(false);
    // Calling mutable_ makes each list present even when it is empty, so later readers find the
    // field set.
    config->mutable_excluded_proc();
    config->mutable_whitelist();
    config->mutable_blacklist();
    cf_default_block_switches(*config);
    default_scan_settings(*config, {30000, 8, 8, 8, 8, 500});
    load_rule_lists(*config, "rule_set", cf_firewall_rule_sets);

    actual_log(*config->mutable_actual_log(), config->log(), firewall_ident);
    config->set_trusted_group(root_.trusted_group());
    config->set_wardengate_mode(stock);
    // With both diverts absent, both become OFF above and the firewall stays stopped; any divert
    // other than OFF starts it.
    config->set_start(config->input_divert().type() != ox::InputDivert::OFF ||
                      config->output_divert().type() != ox::OutputDivert::OFF);
}
