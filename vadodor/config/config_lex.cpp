#include "vadodor/config/config_lex.h"

#include <algorithm>

#include <google/protobuf/message.h>

#include "annotation.pb.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/secret_field.h"
#include "vadodor/config/field_lex.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/journal_section.h"
#include "vadodor/config/keyed_elements.h"
#include "vadodor/config/keyed_list.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

constexpr int first_run_time_field = 1000;

// The first value of a list given where a tree belongs, "" for an empty list.
std::string first_value(const cf_lex_value_t::list_t& list)
{
    return list.empty() ? std::string() : list.front();
}

// What the journal shows of an option written directly under a keyed list's
// section, where elements belong: its first value, unless it is a secret or
// names no option of the elements (and so might be one).
std::string misplaced_value_text(const google::protobuf::Descriptor& element, const std::string& key,
                                 const cf_lex_value_t::list_t& list)
{
    for (int i = 0; i < element.field_count(); ++i) {
        const FieldDescriptor& field = *element.field(i);
        if (cf_lex_key_eq(field.name(), key))
            return cf_is_secret_field(field) ? cf_secret_mask : first_value(list);
    }
    return cf_secret_mask;
}

void apply_keyed_entries(const cf_lex_map_t& entries, Message& wrapper, cf_journal_t& journal)
{
    const FieldDescriptor* items = wrapper.GetDescriptor()->field(0);
    cf_keyed_elements_t elements(wrapper);
    for (const auto& [tag, value] : entries) {
        if (!cf_lex_is_identifier(tag)) {
            // The tag becomes part of a section header in the file.
            journal.add_invalid_tag(tag);
        } else if (value.list()) {
            journal.add_invalid(tag, misplaced_value_text(*items->message_type(), tag, *value.list()));
        } else if (value.map()) {
            cf_journal_section_t section(journal, tag);
            cf_message_from_lex(*value.map(), elements.element_for(tag), journal);
        } else {
            elements.remove(tag);
        }
    }
}

void apply_keyed(const cf_lex_value_t& value, Message& message, const FieldDescriptor* field,
                 cf_journal_t& journal)
{
    journal.add_ok(field->name());
    cf_journal_section_t section(journal, cf_lex_camel_case(field->name()));
    const Reflection* reflection = message.GetReflection();
    if (!value.map())
        reflection->ClearField(&message, field);
    else
        apply_keyed_entries(*value.map(), *reflection->MutableMessage(&message, field), journal);
}

void apply_nested(const cf_lex_value_t& value, Message& message, const FieldDescriptor* field,
                  cf_journal_t& journal)
{
    journal.add_ok(field->name());
    // A tree and a list at once: the tree is checked, the list refused, so
    // that neither reaches the file unchecked.
    if (value.map() && value.list())
        journal.add_invalid(field->name(), "<list>");
    cf_journal_section_t section(journal, field->name());
    Message* nested = message.GetReflection()->MutableMessage(&message, field);
    if (value.map())
        cf_message_from_lex(*value.map(), *nested, journal);
}

void apply_plain(const cf_lex_value_t& value, Message& message, const FieldDescriptor* field,
                 cf_journal_t& journal)
{
    journal.add_ok(field->name());
    if (value.list())
        cf_field_apply_lex(&message, *field, *value.list(), journal);
    if (value.map())
        journal.add_invalid(field->name(), "<map>");
    else if (!value.list())
        message.GetReflection()->ClearField(&message, field);
}

} // namespace

void cf_message_from_lex(const cf_lex_map_t& tree, Message& message, cf_journal_t& journal)
{
    // The values that options of the message took; each option holds an entry.
    std::vector<const cf_lex_value_t*> taken;
    const auto* type = message.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        if (field->number() >= first_run_time_field)
            continue;
        const cf_lex_value_t* value = tree.find(field->name());
        if (!value)
            continue;
        switch (cf_field_hint(*field)) {
        case ox::MAPS:
            if (value->list())
                continue; // reported as an unknown option below
            apply_keyed(*value, message, field, journal);
            break;
        case ox::MAP:
            apply_nested(*value, message, field, journal);
            break;
        default:
            apply_plain(*value, message, field, journal);
        }
        taken.push_back(value);
    }
    // Keys of a taken option (a repeated key too) are not reported: finding
    // their entry again in the journal would be the costliest step here.
    for (const auto& entry : tree)
        if (!entry.key.empty() && std::find(taken.begin(), taken.end(), tree.find(entry.key)) == taken.end())
            journal.add_unknown_option(entry.key);
}

void cf_field_to_lex_value(const Message& message, const FieldDescriptor* field, cf_lex_value_t& value)
{
    const Reflection* reflection = message.GetReflection();
    switch (cf_field_hint(*field)) {
    case ox::MAPS: {
        cf_lex_map_t& elements = value.make_map();
        const Message& wrapper = reflection->GetMessage(message, field);
        const FieldDescriptor* items = wrapper.GetDescriptor()->field(0);
        const FieldDescriptor* tag = cf_tag_field(items->message_type());
        for (int i = 0; i < wrapper.GetReflection()->FieldSize(wrapper, items); ++i) {
            const Message& element = wrapper.GetReflection()->GetRepeatedMessage(wrapper, items, i);
            cf_message_to_lex(element, elements.get(cf_message_tag(element, tag)).make_map());
        }
        break;
    }
    case ox::MAP:
        cf_message_to_lex(reflection->GetMessage(message, field), value.make_map());
        break;
    case ox::MAP_TAG:
        break;
    default:
        value.make_list() = cf_field_to_lex(message, *field);
    }
}

void cf_message_to_lex(const Message& message, cf_lex_map_t& tree)
{
    std::vector<const FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields)
        if (field->number() < first_run_time_field)
            cf_field_to_lex_value(message, field, tree.get(cf_lex_camel_case(field->name())));
}

void cf_config_to_lex(const Message& config, cf_lex_map_t& tree)
{
    const std::string& section = config.GetDescriptor()->options().GetExtension(ox::ini_section);
    cf_message_to_lex(config, tree.get(section).make_map());
}
