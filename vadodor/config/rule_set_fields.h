#pragma once
// The numbered rule-set options of the filtering components (firewalls, MailD,
// ICAPD), reached by field name: "rule_set3", "milter_rule_set7".

#include <functional>
#include <initializer_list>
#include <string>

namespace google::protobuf {
class Message;
}
namespace ox {
class RuleSet;
}

// The rule set `name` when the message holds it, else null.
ox::RuleSet* cf_present_rule_set(google::protobuf::Message& config, const std::string& name);

// Every absent `prefix`<n>, n from 0 to count - 1, becomes present and holds
// default(n); present ones stay as they are.
void cf_fill_rule_sets(google::protobuf::Message& config, const std::string& prefix, int count,
                       const std::function<ox::RuleSet(int)>& default_set);

// Appends the rules and variables of `prefix`0 to `prefix`<count - 1>, in
// that order, to `into`.
void cf_join_rule_sets(const google::protobuf::Message& config, const std::string& prefix,
                       int count, ox::RuleSet& into);

// A rule set parsed from built-in texts, each text on its own and in order.
// Throws the parser's error for a text that does not parse.
ox::RuleSet cf_parse_rules(std::initializer_list<const char*> texts);
