#include "vadodor/config/keyed_list.h"

#include <google/protobuf/message.h>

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
        index.insert_or_assign(cf_message_tag(element), &element);
    }
    return index;
}
