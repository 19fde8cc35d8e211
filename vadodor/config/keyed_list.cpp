/*
 * Reads the keys of keyed-list elements through protobuf reflection and checks that every keyed
 * list of a configuration can be written back as INI sub-sections. The key field is the first
 * field whose hint is MAP_TAG, and an element type without one gives the empty key. cf_tag_index
 * builds a folded map from key to element, and cf_require_writable_tags walks the set fields depth
 * first, into MAP sub-messages and into each element of a MAPS list.
 */
#include "vadodor/config/keyed_list.h"

#include <set>

#include <boost/system/system_error.hpp>
#include <google/protobuf/message.h>

#include "common/error.h"
#include "common/lex_key.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const FieldDescriptor* cf_tag_field(const Descriptor* type)
{
    for (int i = 0; i < type->field_count(); ++i)
        if (cf_field_hint(*type->field(i)) == ox::MAP_TAG)
            return type->field(i);
    return nullptr;
}

std::string cf_message_tag(const Message& element)
{
    return cf_message_tag(element, cf_tag_field(element.GetDescriptor()));
}

std::string cf_message_tag(const Message& element, const FieldDescriptor* tag_field)
{
    return tag_field ? element.GetReflection()->GetString(element, tag_field) : std::string();
}

cf_tag_index_t cf_tag_index(const Message& wrapper)
{
    const FieldDescriptor* items = wrapper.GetDescriptor()->field(0);
    const auto* reflection = wrapper.GetReflection();
    cf_tag_index_t index;
    for (int i = 0; i < reflection->FieldSize(wrapper, items); ++i) {
        const Message& element = reflection->GetRepeatedMessage(wrapper, items, i);
        // insert_or_assign lets a later element of a folded-equal key replace an earlier one; the
        // pointers refer into the wrapper, so the index is usable only while the wrapper is
        // unchanged.
        index.insert_or_assign(cf_message_tag(element), &element);
    }
    return index;
}

void cf_require_writable_tags(const Message& config, const std::string& section)
{
    std::vector<const FieldDescriptor*> fields;
    // ListFields lists only fields that are set, so an unset list is not checked.
    config.GetReflection()->ListFields(config, &fields);
    for (const FieldDescriptor* field : fields) {
        const ox::LexHint hint = cf_field_hint(*field);
        if (hint != ox::MAPS && hint != ox::MAP)
            continue;
        // Example: section "ClamD" and field "endpoint" give the path "ClamD.Endpoint" that names
        // the list in the error.
        const std::string path = section + "." + cf_lex_camel_case(field->name());
        const Message& value = config.GetReflection()->GetMessage(config, field);
        // A MAP field is a plain sub-section: its fields are checked under the longer path, with
        // no key of its own.
        if (hint == ox::MAP) {
            cf_require_writable_tags(value, path);
            continue;
        }
        const FieldDescriptor* items = value.GetDescriptor()->field(0);
        const FieldDescriptor* tag_field = cf_tag_field(items->message_type());
        // seen holds folded keys, so "Main" and "main" in one list count as a repeat.
        std::set<std::string> seen;
        for (int i = 0; i < value.GetReflection()->FieldSize(value, items); ++i) {
            const Message& element = value.GetReflection()->GetRepeatedMessage(value, items, i);
            const std::string tag = cf_message_tag(element, tag_field);
            // The key is not part of the text: it may hold line breaks.
            if (!cf_lex_is_identifier(tag) || !seen.insert(cf_lex_key_normalize(tag)).second)
                throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_TAG), path);
            // An element may hold keyed lists of its own, which are checked under the element's
            // sub-section.
            cf_require_writable_tags(element, path + "." + tag);
        }
    }
}
