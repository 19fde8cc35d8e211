#include "vadodor/config/bundle_narrow.h"

#include <vector>

#include <google/protobuf/field_mask.pb.h>
#include <google/protobuf/util/field_mask_util.h>

#include "cf_config_bundle.pb.h"
#include "common/lex_key.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/field_hint.h"
#include "vadodor/config/keyed_index.h"
#include "vadodor/config/keyed_list.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// Sets `field` of `to` as it is in `from`, a message of the same type, values
// of every kind and repeated fields alike.
void copy_one_field(const Message& from, const FieldDescriptor& field, Message& to)
{
    google::protobuf::FieldMask mask;
    mask.add_paths(field.name());
    google::protobuf::util::FieldMaskUtil::MergeMessageTo(from, mask, {}, &to);
}

// Narrows the messages of one set, whose keyed lists it finds keys in
// through the set's indexes.
class narrower_t {
public:
    explicit narrower_t(const cf_config_set_t& set) : set_(set) {}

    // Every set option of `from` that the path's first name names (options
    // whose names compare equal share one entry of the tree), into `to`.
    void message(const Message& from, std::string_view path, Message& to) const
    {
        const cf_lex_path_step_t step = cf_lex_path_step(path);
        std::vector<const FieldDescriptor*> fields;
        from.GetReflection()->ListFields(from, &fields);
        for (const FieldDescriptor* field : fields) {
            if (!cf_lex_key_eq(field->name(), step.name))
                continue;
            if (step.rest)
                this->field(from, *field, *step.rest, to);
            else
                copy_one_field(from, *field, to);
        }
    }

private:
    const cf_config_set_t& set_;

    // One option named on the way, narrowed to the rest of the path where the
    // tree holds options below it.
    void field(const Message& from, const FieldDescriptor& field, std::string_view rest, Message& to) const
    {
        const auto* reflection = from.GetReflection();
        switch (cf_field_hint(field)) {
        case ox::MAPS:
            keyed_list(reflection->GetMessage(from, &field), rest, *to.GetReflection()->MutableMessage(&to, &field));
            break;
        case ox::MAP:
            message(reflection->GetMessage(from, &field), rest, *to.GetReflection()->MutableMessage(&to, &field));
            break;
        default:
            copy_one_field(from, field, to);
        }
    }

    // Of a keyed list's wrapper, the elements whose key the path's first name
    // names, each with its key and narrowed to the rest of the path.
    void keyed_list(const Message& from, std::string_view path, Message& to) const
    {
        const cf_lex_path_step_t step = cf_lex_path_step(path);
        const FieldDescriptor* items = from.GetDescriptor()->field(0);
        const FieldDescriptor* tag = cf_tag_field(items->message_type());
        for (const int at : set_.keyed_index(from).positions(step.name)) {
            const Message& element = from.GetReflection()->GetRepeatedMessage(from, items, at);
            Message& narrowed = *to.GetReflection()->AddMessage(&to, items);
            if (!step.rest) {
                narrowed.CopyFrom(element);
                continue;
            }
            // The key names the element's sub-section in the tree.
            if (tag && element.GetReflection()->HasField(element, tag))
                copy_one_field(element, *tag, narrowed);
            message(element, *step.rest, narrowed);
        }
    }
};

} // namespace

cf::ConfigBundle cf_bundle_narrowed(const cf_config_set_t& set, std::string_view path)
{
    const cf_lex_path_step_t step = cf_lex_path_step(path);
    const cf::ConfigBundle& bundle = set.bundle();
    const narrower_t narrower(set);
    cf::ConfigBundle narrowed;
    std::vector<const FieldDescriptor*> fields;
    bundle.GetReflection()->ListFields(bundle, &fields);
    for (const FieldDescriptor* field : fields) {
        if (!cf_lex_key_eq(cf_bundle_field_section(field), step.name))
            continue;
        const Message& config = bundle.GetReflection()->GetMessage(bundle, field);
        Message& narrowed_config = *narrowed.GetReflection()->MutableMessage(&narrowed, field);
        if (step.rest)
            narrower.message(config, *step.rest, narrowed_config);
        else
            narrowed_config.CopyFrom(config);
    }
    return narrowed;
}
