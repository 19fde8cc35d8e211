#pragma once
// What the two firewall builders share: the eleven numbered rule sets, the
// test for stock rules, the reduction of the run-time set against the named
// lists, and the pass rule for the suite's own programs.

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}
namespace ox {
class PathList;
class RuleSet;
} // namespace ox
class cf_named_lists_t;

// rule_set0 to rule_set10; the odd ones are the stock sets.
inline constexpr int cf_firewall_rule_sets = 11;

// True when the set holds no rule and no variable.
bool cf_rule_set_empty(const ox::RuleSet& set);

// Whether the two sets serialise to the same bytes. Throws std::runtime_error
// "<component>: Invalid RuleSet" when either lacks a required field.
bool cf_rule_set_equal(const ox::RuleSet& a, const ox::RuleSet& b, const std::string& component);

// The variants of stock set `n` in a table indexed by set number; none for a
// number outside it.
const std::vector<ox::RuleSet>& cf_stock_variants_of(
    std::span<const std::vector<ox::RuleSet>> table, int n);

// True when every odd rule set that the configuration gives equals one of the
// variants of its stock set and no even one holds anything; absent sets count
// as stock. Stops at the first set that is not; throws as cf_rule_set_equal,
// with the configuration's section as the component.
bool cf_firewall_stock_rules(const google::protobuf::Message& config,
                             const std::function<const std::vector<ox::RuleSet>&(int)>& variants);

// Replaces, rule by rule, every lookup that the lists resolve by a condition
// holding the list, and deletes every rule with a condition that is not
// negated on an empty list. With `pair_lookups`, a lookup without an
// "_in_list" twin resolves into the field of its name without "_lookup" (the
// process-and-target pairs).
void cf_reduce_rules(ox::RuleSet& set, cf_named_lists_t& lists, bool pair_lookups);

// Puts in front of the rules one rule that passes the given programs; with
// `output_only`, only the connections diverted as output.
void cf_prepend_pass_rule(ox::RuleSet& rules, const ox::PathList& programs, bool output_only);
