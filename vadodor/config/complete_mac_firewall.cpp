/*
 * Puts a pass rule for every installed program path in front of the macOS firewall's rule set.
 * Unlike the Linux step, it adds no .real twins and fills no stock sets.
 */
#include "list.pb.h"
#include "mac_firewall_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/installation.h"

void cf_complete_mac_firewall(const cf_config_builder_t&, ox::MacFirewallConfig* config,
                              const cf_installation_t& installation)
{
    ox::PathList programs;
    for (const std::string& path : installation.installed_paths())
        programs.add_path(path);
    cf_prepend_pass_rule(*config->mutable_rule_set(), programs, false);
}
