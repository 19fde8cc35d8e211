/*
 * Rewrites a combined rule set for the ICAP filter by passing each condition of each rule through
 * rewrite, which decides it against the ICAPD section. Protocol conditions are decided for HTTP,
 * and lookups of the section's blacklist, whitelist, block categories, block threats and adlist
 * become in-list conditions that hold the section's items. Other conditions are copied as they
 * stand. A rule survives only when none of its conditions drops it, and the new set receives
 * nothing but the surviving rules, each with its kept conditions and its action.
 */
#include "vadodor/config/icapd_rules.h"

#include <algorithm>
#include <optional>

#include "common/ascii.h"
#include "icapd_config.pb.h"
#include "list.pb.h"
#include "protocol.pb.h"
#include "rules.pb.h"
#include "vadodor/config/block_lists.h"

namespace {

// What becomes of one condition: left out, dropping its rule, or kept as the
// given condition.
enum class verdict_t { leave_out, drop_rule, keep };

// The condition carries something only with keep; leave_out and drop_rule come with an empty
// condition.
struct outcome_t
{
    verdict_t verdict;
    ox::RuleCondition condition;
};

bool named(const std::string& lookup, const char* name)
{
    return cf_ascii_iequals(lookup, name);
}

// A lookup replaced by a list: an empty list can never match, so the rule
// goes unless the condition is negated, in which case it always holds.
template <class List>
outcome_t resolved(const ox::RuleCondition& lookup, const List& list,
                   List* (ox::RuleCondition::*mutable_list)())
{
    // An empty list can never match. For example, a negated lookup on an empty blacklist always
    // holds, so the condition is left out; a plain one never holds, so the rule is dropped.
    if (list.item_size() == 0)
        return {lookup.negative() ? verdict_t::leave_out : verdict_t::drop_rule, {}};
    outcome_t outcome{verdict_t::keep, {}};
    // The flag is copied only when set, so an unset one stays unset; the list goes into whichever
    // list field mutable_list selects on the fresh condition.
    if (lookup.has_negative())
        outcome.condition.set_negative(lookup.negative());
    (outcome.condition.*mutable_list)()->CopyFrom(list);
    return outcome;
}

outcome_t rewrite(const ox::RuleCondition& condition, const ox::ICAPDConfig& config)
{
    using C = ox::RuleCondition;
    switch (condition.condition_case()) {
    case C::kProtocolInList: {
        const auto& items = condition.protocol_in_list().item();
        // HTTP is the only protocol the filter sees, so the condition holds exactly when HTTP's
        // presence in the list differs from the negation flag. {HTTP} unnegated gives true !=
        // false, so it is left out; {HTTP} negated gives true != true, so the rule is dropped.
        const bool http = std::find(items.begin(), items.end(), ox::HTTP) != items.end();
        return {http != condition.negative() ? verdict_t::leave_out : verdict_t::drop_rule, {}};
    }
    case C::kUrlHostLookup:
        if (named(condition.url_host_lookup(), "ICAPD.Blacklist"))
            return resolved(condition, config.blacklist(), &C::mutable_url_host_in_list);
        if (named(condition.url_host_lookup(), "ICAPD.Whitelist"))
            return resolved(condition, config.whitelist(), &C::mutable_url_host_in_list);
        break;
    case C::kUrlCategoryLookup:
        if (named(condition.url_category_lookup(), "ICAPD.BlockCategory")) {
            // The block categories are built from the section on every matching condition.
            ox::UrlCategoryList categories;
            cf_block_categories(config, categories);
            return resolved(condition, categories, &C::mutable_url_category_in_list);
        }
        break;
    case C::kThreatCategoryLookup:
        if (named(condition.threat_category_lookup(), "ICAPD.BlockThreat")) {
            ox::VirusTypeList threats;
            cf_block_threats(config, false, threats);
            return resolved(condition, threats, &C::mutable_threat_category_in_list);
        }
        break;
    case C::kUrlMatchLookup:
        if (named(condition.url_match_lookup(), "ICAPD.Adlist"))
            return resolved(condition, config.adlist(), &C::mutable_url_match_list);
        break;
    default:
        break;
    }
    // Every other condition, and a lookup of any other name, is kept as an unchanged copy.
    return {verdict_t::keep, condition};
}

} // namespace

ox::RuleSet cf_icapd_rewrite_rules(const ox::RuleSet& combined, const ox::ICAPDConfig& config)
{
    ox::RuleSet rewritten;
    for (const ox::Rule& rule : combined.rule()) {
        ox::Rule fresh;
        bool dropped = false;
        for (const ox::RuleCondition& condition : rule.condition()) {
            outcome_t outcome = rewrite(condition, config);
            // The first dropping condition ends the rule; the conditions after it are not looked
            // at.
            if (outcome.verdict == verdict_t::drop_rule) {
                dropped = true;
                break;
            }
            // A left-out condition adds nothing, so a rule whose conditions are all left out ends
            // with its action and no condition.
            if (outcome.verdict == verdict_t::keep)
                *fresh.add_condition() = std::move(outcome.condition);
        }
        if (dropped)
            continue;
        *fresh.mutable_action() = rule.action();
        *rewritten.add_rule() = std::move(fresh);
    }
    return rewritten;
}
