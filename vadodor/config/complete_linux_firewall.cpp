/*
 * Finishes the Linux firewall: absent numbered rule sets get their stock rules, all sets are
 * joined into the single rule_set field, the result is reduced, and a pass rule for the installed
 * programs is put in front of it.
 */
#include "linux_firewall_config.pb.h"
#include "list.pb.h"
#include "rules.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/firewall_rules.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/linux_firewall_rules.h"
#include "vadodor/config/rule_set_fields.h"

void cf_complete_linux_firewall(const cf_config_builder_t&, ox::LinuxFirewallConfig* config,
                                const cf_installation_t& installation)
{
    // The stock sets wait for completion: set 9 depends on the anti-spam data.
    cf_fill_rule_sets(*config, "rule_set", cf_firewall_rule_sets, [&](int n) {
        return cf_linux_firewall_default_set(n, *config, installation.antispam_installed());
    });
    ox::RuleSet& rules = *config->mutable_rule_set();
    // Cleared so the joined rules come only from the numbered sets and not from whatever rule_set
    // held before.
    rules.Clear();
    cf_join_rule_sets(*config, "rule_set", cf_firewall_rule_sets, rules);
    // Reduction runs before the pass rule is added, so that rule is not subject to it.
    reduce(rules, *config);

    // Wrapped programs run as "<path>.real" beside the wrapper.
    ox::PathList programs;
    for (const std::string& path : installation.installed_paths()) {
        programs.add_path(path);
        // Each installed path gives two entries, for example /opt/x/bin/d and /opt/x/bin/d.real.
        programs.add_path(path + ".real");
    }
    cf_prepend_pass_rule(rules, programs, true);
}
