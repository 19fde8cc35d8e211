/*
 * Configuration equality is built on cf_proto_eq_t by overriding compare_field according to each
 * field's hint. MAPS wrappers compare as maps by tag, MAP_TAG strings compare through
 * cf_lex_key_eq, and every other field uses the base comparison, with NaN on both sides counted as
 * equal. cf_bundle_changed_apps applies the same comparison to each bundle field to list the
 * components that differ.
 */
#include "vadodor/config/config_eq.h"

#include <cmath>

#include <google/protobuf/message.h>

#include "cf_config_bundle.pb.h"
#include "common/lex_key.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/keyed_list.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

bool keyed_lists_eq(config_eq_t& eq, const Message& a, const Message& b)
{
    const FieldDescriptor* items = a.GetDescriptor()->field(0);
    const int size = a.GetReflection()->FieldSize(a, items);
    // With equal sizes, each element of a must find an equal element in b under the same tag;
    // element order plays no part.
    if (size != b.GetReflection()->FieldSize(b, items))
        return false;
    const cf_tag_index_t index = cf_tag_index(b);
    for (int i = 0; i < size; ++i) {
        const Message& element = a.GetReflection()->GetRepeatedMessage(a, items, i);
        const auto found = index.find(cf_message_tag(element));
        // eq is passed in so that elements are compared with the same hint-aware compare_field.
        if (found == index.end() || !eq.equal(element, *found->second))
            return false;
    }
    return true;
}

// True when the singular floating-point field holds NaN in both messages: the
// same setting, although NaN never equals itself.
bool both_nan(const Message& a, const Message& b, const FieldDescriptor* field)
{
    if (field->is_repeated() || !a.GetReflection()->HasField(a, field)
        || !b.GetReflection()->HasField(b, field))
        return false;
    // Only double and float fields can hold NaN; every other type gives false.
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return std::isnan(a.GetReflection()->GetDouble(a, field))
            && std::isnan(b.GetReflection()->GetDouble(b, field));
    case FieldDescriptor::CPPTYPE_FLOAT:
        return std::isnan(a.GetReflection()->GetFloat(a, field))
            && std::isnan(b.GetReflection()->GetFloat(b, field));
    default:
        return false;
    }
}

} // namespace

bool config_eq_t::compare_field(const Message& a, const Message& b, const FieldDescriptor* field)
{
    switch (cf_field_hint(*field)) {
    case ox::MAPS:
        return keyed_lists_eq(*this, a.GetReflection()->GetMessage(a, field),
                              b.GetReflection()->GetMessage(b, field));
    case ox::MAP_TAG:
        return cf_lex_key_eq(a.GetReflection()->GetString(a, field),
                             b.GetReflection()->GetString(b, field));
    default:
        // both_nan is consulted only after the base comparison reports a difference, so a NaN in
        // one message against a number in the other stays unequal.
        return cf_proto_eq_t::compare_field(a, b, field) || both_nan(a, b, field);
    }
}

std::vector<ox::Application> cf_bundle_changed_apps(const cf_config_set_t& old_set,
                                                    const cf_config_set_t& new_set)
{
    std::vector<ox::Application> changed;
    config_eq_t eq;
    // One eq object serves all fields; each field that compares unequal adds its component number,
    // cast to ox::Application.
    for (const FieldDescriptor* field : cf_bundle_fields())
        if (!eq.compare_field(old_set.bundle(), new_set.bundle(), field))
            changed.push_back(static_cast<ox::Application>(cf_bundle_field_app(field)));
    return changed;
}
