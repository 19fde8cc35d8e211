#pragma once
// The rules that the ICAP filter receives: its combined rule set with the
// section's own lists and switches in place of the named lists, and the
// protocol conditions decided for HTTP, the only protocol it sees.

namespace ox {
class ICAPDConfig;
class RuleSet;
} // namespace ox

// A new set of the rules that can still hold, in order, without variables.
// A condition on a named list of the section that is empty drops its rule, or
// is left out when negated; lookups of other names are copied unchanged.
ox::RuleSet cf_icapd_rewrite_rules(const ox::RuleSet& combined, const ox::ICAPDConfig& config);
