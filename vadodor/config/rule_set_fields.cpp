/*
 * Reaches the numbered rule-set fields of any configuration message by name through protobuf
 * reflection, fills absent ones with defaults, concatenates them, and parses built-in rule texts.
 */
#include "vadodor/config/rule_set_fields.h"

#include <google/protobuf/message.h>

#include "common/rule_parse.h"
#include "rules.pb.h"

namespace {

const google::protobuf::FieldDescriptor& field_of(const google::protobuf::Message& config,
                                                  const std::string& name)
{
    // The name must be a field of the message's type, because the lookup result is dereferenced
    // without a check; callers also treat the field as a RuleSet.
    return *config.GetDescriptor()->FindFieldByName(name);
}

} // namespace

ox::RuleSet* cf_present_rule_set(google::protobuf::Message& config, const std::string& name)
{
    const auto& field = field_of(config, name);
    if (!config.GetReflection()->HasField(config, &field))
        return nullptr;
    return static_cast<ox::RuleSet*>(config.GetReflection()->MutableMessage(&config, &field));
}

void cf_fill_rule_sets(google::protobuf::Message& config, const std::string& prefix, int count,
                       const std::function<ox::RuleSet(int)>& default_set)
{
    for (int n = 0; n < count; ++n) {
        const auto& field = field_of(config, prefix + std::to_string(n));
        // MutableMessage marks the field present, so after the loop all count fields are set;
        // default_set runs only for the absent ones.
        if (!config.GetReflection()->HasField(config, &field))
            config.GetReflection()->MutableMessage(&config, &field)->CopyFrom(default_set(n));
    }
}

void cf_join_rule_sets(const google::protobuf::Message& config, const std::string& prefix,
                       int count, ox::RuleSet& into)
{
    // GetMessage returns the default instance for an absent field, so that field adds nothing;
    // repeated fields are appended in the order n = 0, 1, and so on.
    for (int n = 0; n < count; ++n)
        into.MergeFrom(static_cast<const ox::RuleSet&>(config.GetReflection()->GetMessage(
            config, &field_of(config, prefix + std::to_string(n)))));
}

ox::RuleSet cf_parse_rules(std::initializer_list<const char*> texts)
{
    ox::RuleSet rules;
    for (const char* text : texts)
        cf_rule_parse(std::string(text), rules);
    return rules;
}
