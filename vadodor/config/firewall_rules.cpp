/*
 * Works on firewall rule sets held in a configuration message as fields named rule_set0, rule_set1
 * and so on. cf_firewall_stock_rules reports whether each odd-numbered set present equals one of
 * the stock variants for its number and each even-numbered set present is empty. cf_reduce_rules
 * resolves lookup conditions by name into inline lists through cf_named_lists_t and drops rules
 * that an empty list makes impossible. cf_prepend_pass_rule puts one pass rule for given programs
 * ahead of the existing rules.
 */
#include "vadodor/config/firewall_rules.h"

#include <stdexcept>

#include <google/protobuf/message.h>

#include "annotation.pb.h"
#include "common/ascii.h"
#include "list.pb.h"
#include "rules.pb.h"
#include "vadodor/config/named_lists.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const ox::RuleSet& rule_set(const Message& config, int n)
{
    // The message must have a RuleSet field named rule_setN; the static_cast relies on that type.
    const auto* field = config.GetDescriptor()->FindFieldByName("rule_set" + std::to_string(n));
    return static_cast<const ox::RuleSet&>(config.GetReflection()->GetMessage(config, field));
}

bool has_rule_set(const Message& config, int n)
{
    const auto* field = config.GetDescriptor()->FindFieldByName("rule_set" + std::to_string(n));
    return config.GetReflection()->HasField(config, field);
}

// The list field that a lookup field stands for, or null.
const FieldDescriptor* list_field_of(const FieldDescriptor& lookup, bool pair_lookups)
{
    const std::string& name = lookup.name();
    // Drops the last seven characters, which the caller has checked end in "_lookup":
    // "proc_lookup" gives the stem "proc".
    const std::string stem = name.substr(0, name.size() - std::string("_lookup").size());
    const auto* type = lookup.containing_type();
    // Prefers "proc_in_list"; only with pair_lookups does it fall back to the field named just
    // "proc".
    const FieldDescriptor* list = type->FindFieldByName(stem + "_in_list");
    if (!list && pair_lookups)
        list = type->FindFieldByName(stem);
    return list && list->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ? list : nullptr;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           cf_ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

// Resolves the condition's lookup in place when the lists know its name.
void resolve(ox::RuleCondition& condition, const FieldDescriptor& lookup,
             cf_named_lists_t& lists, bool pair_lookups)
{
    const FieldDescriptor* list_field = list_field_of(lookup, pair_lookups);
    if (!list_field)
        return;
    // Built from scratch, so only the resolved list and the negative flag carry over and the
    // lookup name is dropped.
    ox::RuleCondition fresh;
    Message* list = fresh.GetReflection()->MutableMessage(&fresh, list_field);
    // An unknown name leaves the condition a lookup, as it was.
    if (!lists.resolve(condition.GetReflection()->GetString(condition, &lookup), *list))
        return;
    // Copied only when set, so the flag's presence is kept as well as its value.
    if (condition.has_negative())
        fresh.set_negative(condition.negative());
    condition = std::move(fresh);
}

// Whether a list can match nothing: no items, no paths, or no networks and no
// addresses.
bool list_empty(const Message& list)
{
    const auto* type = list.GetDescriptor();
    const auto* reflection = list.GetReflection();
    if (const auto* items = type->FindFieldByName("item"))
        return reflection->FieldSize(list, items) == 0;
    if (const auto* paths = type->FindFieldByName("path"))
        return reflection->FieldSize(list, paths) == 0;
    if (type == ox::IPList::descriptor()) {
        const auto& ips = static_cast<const ox::IPList&>(list);
        return ips.net_list().network_size() == 0 && ips.addr_list().ip_size() == 0;
    }
    // A list type with none of these fields counts as non-empty, so its rules are kept.
    return false;
}

// Resolves the rule's conditions in order; false when one of them can never
// hold.
bool reduce_rule(ox::Rule& rule, cf_named_lists_t& lists, bool pair_lookups)
{
    const auto* choice = ox::RuleCondition::descriptor()->FindOneofByName("condition");
    for (ox::RuleCondition& condition : *rule.mutable_condition()) {
        const auto* reflection = condition.GetReflection();
        const FieldDescriptor* field = reflection->GetOneofFieldDescriptor(condition, choice);
        // A condition with no branch of the oneof set is skipped.
        if (!field)
            continue;
        if (ends_with_ignoring_case(field->name(), "_lookup")) {
            resolve(condition, *field, lists, pair_lookups);
            // Read again because resolve may have switched the oneof to a list field; an
            // unresolved lookup still ends in "_lookup" and fails the check below.
            field = reflection->GetOneofFieldDescriptor(condition, choice);
        }
        // A negated empty list always holds, so only a non-negated one makes a rule impossible: a
        // plain proc_in_list with no paths drops the rule.
        if (!condition.negative() && ends_with_ignoring_case(field->name(), "_in_list") &&
            list_empty(reflection->GetMessage(condition, field)))
            return false;
    }
    return true;
}

} // namespace

bool cf_rule_set_empty(const ox::RuleSet& set)
{
    // Empty means no rules and no variables; other fields are not looked at.
    return set.rule_size() == 0 && set.variable_size() == 0;
}

bool cf_rule_set_equal(const ox::RuleSet& a, const ox::RuleSet& b, const std::string& component)
{
    // Serialising a set that lacks a required field would abort.
    if (!a.IsInitialized() || !b.IsInitialized())
        throw std::runtime_error(component + ": Invalid RuleSet");
    // Compared as serialised bytes rather than field by field.
    return a.SerializeAsString() == b.SerializeAsString();
}

const std::vector<ox::RuleSet>& cf_stock_variants_of(
    std::span<const std::vector<ox::RuleSet>> table, int n)
{
    static const std::vector<ox::RuleSet> none;
    // A negative or too large n gets the shared empty vector instead of an index out of range.
    const auto index = static_cast<std::size_t>(n);
    return n >= 0 && index < table.size() ? table[index] : none;
}

bool cf_firewall_stock_rules(const Message& config,
                             const std::function<const std::vector<ox::RuleSet>&(int)>& variants)
{
    // The section name is used only in the error text of cf_rule_set_equal.
    const std::string component = config.GetDescriptor()->options().GetExtension(ox::ini_section);
    // Odd numbers 1, 3, 5 and so on: each set present must equal one of its variants, and an
    // absent one passes.
    for (int n = 1; n < cf_firewall_rule_sets; n += 2) {
        if (!has_rule_set(config, n))
            continue;
        bool stock = false;
        // Stops at the first equal variant; an empty variant list leaves stock false.
        for (const ox::RuleSet& variant : variants(n))
            if ((stock = cf_rule_set_equal(rule_set(config, n), variant, component)))
                break;
        if (!stock)
            return false;
    }
    // Even numbers 0, 2, 4 and so on: each set must be absent or empty.
    for (int n = 0; n < cf_firewall_rule_sets; n += 2)
        if (has_rule_set(config, n) && !cf_rule_set_empty(rule_set(config, n)))
            return false;
    return true;
}

void cf_reduce_rules(ox::RuleSet& set, cf_named_lists_t& lists, bool pair_lookups)
{
    auto& rules = *set.mutable_rule();
    // i advances only when the rule is kept; after an erase, the next rule has moved into slot i.
    for (int i = 0; i < rules.size();) {
        if (reduce_rule(*rules.Mutable(i), lists, pair_lookups))
            ++i;
        else
            rules.erase(rules.begin() + i);
    }
}

void cf_prepend_pass_rule(ox::RuleSet& rules, const ox::PathList& programs, bool output_only)
{
    ox::RuleSet front;
    ox::Rule& pass = *front.add_rule();
    *pass.add_condition()->mutable_proc_in_list() = programs;
    // The D_OUTPUT condition is added only for output_only, limiting the pass rule to that
    // direction.
    if (output_only)
        pass.add_condition()->set_divert(ox::D_OUTPUT);
    // Selects the pass action, with its contents left empty.
    pass.mutable_action()->mutable_pass();
    // MergeFrom appends the old rules after the pass rule and brings over the variables, so the
    // pass rule comes first.
    front.MergeFrom(rules);
    rules = std::move(front);
}
