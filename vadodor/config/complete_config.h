#pragma once
// The completion pass: what can be worked out only once the installation record
// of the built set is known.

#include <memory>

namespace ox {
class HQAgentConfig;
class NCheckConfig;
} // namespace ox
class cf_config_builder_t;
class cf_config_set_t;
class cf_installation_t;
class cf_journal_t;

// A copy of the built set with every completion step applied in order; the
// built set is not changed. Throws only std::bad_alloc.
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
