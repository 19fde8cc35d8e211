/*
 * Completes the ICAP server section. Absent options take their defaults, the host lists and block
 * switches are made present, and the scan settings get their defaults and limits. List files are
 * read for the rule sets the administrator gave; absent sets take stock rules. Then all seven sets
 * are joined and rewritten against the section's settings into the run-time rule list, and the
 * cloud switch comes from Root.
 */
#include "icapd_config.pb.h"
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "rules.pb.h"
#include "socket.pb.h"
#include "vadodor/config/block_lists.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/icapd_rules.h"
#include "vadodor/config/rule_set_fields.h"

namespace {

const std::string icapd_ident = "orvex-icapd";
// Seven sets, named rule_set0 to rule_set6.
constexpr int icapd_rule_sets = 7;

// Stock rules exist only for sets 1, 3 and 5; every other index gets an empty set.
ox::RuleSet default_rule_set(int index)
{
    switch (index) {
    case 1:
        return cf_parse_rules({"direction REQUEST, url_host in ICAPD.Blacklist : BLOCK as BlackList\n"
                               "direction REQUEST, url_host not in ICAPD.Whitelist, url match "
                               "ICAPD.Adlist : BLOCK as BlackList"});
    case 3:
        return cf_parse_rules({"direction REQUEST, url_host not in ICAPD.Whitelist, url_category in "
                               "ICAPD.BlockCategory : BLOCK as _match"});
    case 5:
        return cf_parse_rules({"threat_category in ICAPD.BlockThreat : BLOCK as _match"});
    default:
        return {};
    }
}

} // namespace

void cf_config_builder_t::build_staging(ox::ICAPDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, icapd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-icapd");
    if (!config->has_start())
        config->set_start(false);
    default_run_as_user(*config->mutable_run_as_user());
    if (!config->has_debug_dump_icap())
        config->set_debug_dump_icap(false);
    if (!config->has_listen_address()) {
        config->mutable_listen_address()->set_address("127.0.0.1");
        config->mutable_listen_address()->set_port(1344);
    }
    if (!config->has_templates_dir())
        config->set_templates_dir("/var/opt/orvex/templates/icapd");
    // The three host lists are made present even when empty; set 1's stock rules name them.
    config->mutable_whitelist();
    config->mutable_blacklist();
    config->mutable_adlist();
    cf_default_block_switches(*config);
    // The defaults here include a scan timeout of 30000, lower than the one clamd uses.
    default_scan_settings(*config, {30000, 8, 8, 8, 8, 500});

    // Runs before cf_fill_rule_sets, so only the sets the administrator gave are searched for list
    // files.
    load_rule_lists(*config, "rule_set", icapd_rule_sets);
    cf_fill_rule_sets(*config, "rule_set", icapd_rule_sets, default_rule_set);
    if (!config->has_block_unchecked())
        config->set_block_unchecked(false);
    if (!config->has_use_preview())
        config->set_use_preview(true);
    if (!config->has_use_204())
        config->set_use_204(true);
    if (!config->has_allow_early_response())
        config->set_allow_early_response(true);
    actual_log(*config->mutable_actual_log(), config->log(), icapd_ident);
    config->set_wcb_dir(root_.wcb_dir());

    ox::RuleSet combined;
    // The seven sets are joined in index order into one set.
    cf_join_rule_sets(*config, "rule_set", icapd_rule_sets, combined);
    *config->mutable_rule() = cf_icapd_rewrite_rules(combined, *config);
    // The cloud switch follows Root for this component too.
    config->set_use_cloud(root_.use_cloud());
}
