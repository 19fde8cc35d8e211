#pragma once
// The completion pass: what can be worked out only once the installation record
// of the built set is known.

#include <memory>

namespace ox {
class HQAgentConfig;
class HTTPDConfig;
class LinuxFirewallConfig;
class LinuxWardenConfig;
class MacFirewallConfig;
class MacWardenConfig;
class NCheckConfig;
} // namespace ox
class cf_config_builder_t;
class cf_config_set_t;
class cf_installation_t;
class cf_journal_t;

// The built set, which the caller hands over, with every completion step
// applied in order: completed in place, as a large set is not worth a copy.
// Throws only std::bad_alloc.
std::shared_ptr<cf_config_set_t> cf_complete_config(std::shared_ptr<cf_config_set_t> built,
                                                    const cf_installation_t& installation,
                                                    cf_journal_t& journal);
// A copy of the built set completed so; the built set is not changed.
std::shared_ptr<cf_config_set_t> cf_complete_config(const cf_config_set_t& built,
                                                    const cf_installation_t& installation,
                                                    cf_journal_t& journal);

// The central-server agent gets Root's engine, bases, web-category and
// anti-spam paths only where the installation holds those data sets, else
// empty texts; an empty Root path that it does get is logged as a Warning.
void cf_complete_hqagent(const cf_config_builder_t& builder, ox::HQAgentConfig* config,
                         const cf_installation_t& installation);

// The network checker learns whether the scan engine is installed.
void cf_complete_redidovo(const cf_config_builder_t& builder, ox::NCheckConfig* config,
                          const cf_installation_t& installation);

// The web service starts, unless the file says otherwise, exactly when the web
// console is installed.
void cf_complete_httpd(const cf_config_builder_t& builder, ox::HTTPDConfig* config,
                       const cf_installation_t& installation);

// The guards leave alone the suite's own programs and the spool and mount
// directories of the built set's network checker (and, on Linux, NSS).
void cf_complete_mac_warden(const cf_config_builder_t& builder, ox::MacWardenConfig* config,
                            const cf_installation_t& installation, const cf_config_set_t& built);
void cf_complete_linux_warden(const cf_config_builder_t& builder, ox::LinuxWardenConfig* config,
                              const cf_installation_t& installation, const cf_config_set_t& built);

// The macOS firewall's run-time rules get the pass rule for the installed
// programs in front.
void cf_complete_mac_firewall(const cf_config_builder_t& builder, ox::MacFirewallConfig* config,
                              const cf_installation_t& installation);

// The Linux firewall's absent rule sets take their stock rules; the joined
// set is reduced against the lists and the pass rule for the installed
// programs (and their ".real" twins) put in front.
void cf_complete_linux_firewall(const cf_config_builder_t& builder,
                                ox::LinuxFirewallConfig* config,
                                const cf_installation_t& installation);
