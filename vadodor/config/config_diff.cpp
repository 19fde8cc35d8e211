/*
 * Builds the patch tree between two configurations by walking their fields through reflection.
 * cf_bundle_diff takes each bundle field and picks a whole-component diff: field by field when
 * both sets hold the component, every set option as nil when it went, every set option as a value
 * when it came. Field by field, MAPS fields go to keyed_diff, which matches elements by tag; every
 * other field is compared with config_eq_t and written whole when it differs.
 */
#include "vadodor/config/config_diff.h"

#include <google/protobuf/message.h>

#include "cf_config_bundle.pb.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/config_eq.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/keyed_list.h"
#include "vadodor/config/config_lex.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// The differences of two keyed lists (wrapper messages), by tag.
cf_lex_map_t keyed_diff(const Message& old_list, const Message& new_list)
{
    // Elements matched from the old list are erased from this index, so afterwards it holds only
    // the elements that the new list alone has.
    cf_tag_index_t index = cf_tag_index(new_list);
    cf_lex_map_t diff;
    // Field 0 of a keyed-list wrapper holds its repeated elements.
    const FieldDescriptor* items = old_list.GetDescriptor()->field(0);
    for (int i = 0; i < old_list.GetReflection()->FieldSize(old_list, items); ++i) {
        const Message& element = old_list.GetReflection()->GetRepeatedMessage(old_list, items, i);
        const std::string tag = cf_message_tag(element);
        const auto found = index.find(tag);
        if (found == index.end()) {
            // get creates the entry empty, which the tree reads as nil.
            diff.get(tag); // nil: the element goes
            continue;
        }
        cf_lex_map_t changes;
        cf_message_diff(element, *found->second, changes);
        // A matched element with no change adds nothing, so equal lists give an empty diff.
        if (!changes.empty())
            diff.get(tag).make_map().swap(changes);
        index.erase(found);
    }
    // Example: old tags a,b and new tags b,c give a as nil, b with its changes if there are any,
    // and c with all its set options.
    for (const auto& [tag, element] : index)
        cf_message_to_lex(*element, diff.get(tag).make_map());
    return diff;
}

// The differences of one plain field: the new value, or nil when it went.
void field_diff(const Message& old_config, const Message& new_config, const FieldDescriptor* field,
                cf_lex_map_t& diff)
{
    const bool in_old = old_config.GetReflection()->HasField(old_config, field);
    const bool in_new = new_config.GetReflection()->HasField(new_config, field);
    const std::string name = cf_lex_camel_case(field->name());
    if (in_new) {
        config_eq_t eq;
        // A field that is new or changed is written whole, so a changed repeated field lists all
        // its new values, not only the difference.
        if (!in_old || !eq.compare_field(old_config, new_config, field))
            cf_field_to_lex_value(new_config, field, diff.get(name));
    } else if (in_old) {
        // Set only in the old message: the option is written as nil.
        diff.get(name);
    }
}

void keyed_field_diff(const Message& old_config, const Message& new_config,
                      const FieldDescriptor* field, cf_lex_map_t& diff)
{
    // GetMessage yields a default instance for an unset wrapper, so a list that appears or goes is
    // diffed against an empty list, element by element.
    cf_lex_map_t changes = keyed_diff(old_config.GetReflection()->GetMessage(old_config, field),
                                      new_config.GetReflection()->GetMessage(new_config, field));
    if (!changes.empty())
        diff.get(cf_lex_camel_case(field->name())).make_map().swap(changes);
}

// Every option set in the configuration of a component that went, as nil.
void removed_config_diff(const Message& config, cf_lex_map_t& diff)
{
    std::vector<const FieldDescriptor*> fields;
    // ListFields gives only the fields that are set, so options that were never set are not
    // written as removed.
    config.GetReflection()->ListFields(config, &fields);
    for (const FieldDescriptor* field : fields)
        diff.get(cf_lex_camel_case(field->name()));
}

} // namespace

void cf_message_diff(const Message& old_config, const Message& new_config, cf_lex_map_t& diff)
{
    const auto* type = old_config.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        // Fields come from the old message's type, so both messages must be of that type.
        if (cf_field_hint(*field) == ox::MAPS)
            keyed_field_diff(old_config, new_config, field, diff);
        else
            field_diff(old_config, new_config, field, diff);
    }
}

cf_lex_map_t cf_bundle_diff(const cf_config_set_t& old_set, const cf_config_set_t& new_set)
{
    cf_lex_map_t diff;
    const cf::ConfigBundle& old_bundle = old_set.bundle();
    const cf::ConfigBundle& new_bundle = new_set.bundle();
    for (const FieldDescriptor* field : cf_bundle_fields()) {
        const bool in_old = old_bundle.GetReflection()->HasField(old_bundle, field);
        const bool in_new = new_bundle.GetReflection()->HasField(new_bundle, field);
        // Reading an absent component yields a default instance, which is only used in the branch
        // where that component is present.
        const Message& old_config = old_bundle.GetReflection()->GetMessage(old_bundle, field);
        const Message& new_config = new_bundle.GetReflection()->GetMessage(new_bundle, field);
        cf_lex_map_t changes;
        if (in_old && in_new)
            cf_message_diff(old_config, new_config, changes);
        else if (in_old)
            removed_config_diff(old_config, changes);
        else if (in_new)
            cf_message_to_lex(new_config, changes);
        // A component with no change adds no section, which is why equal sets give an empty tree.
        if (!changes.empty())
            diff.get(cf_bundle_field_section(field)).make_map().swap(changes);
    }
    return diff;
}
