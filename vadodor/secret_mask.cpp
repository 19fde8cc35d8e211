#include "vadodor/secret_mask.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "common/secret_field.h"
#include "rules.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

void mask_fields(Message& message, bool all_text);

// Masks one field; `secret` says the field itself holds a secret.
void mask_field(Message& message, const FieldDescriptor& field, bool secret)
{
    const auto* reflection = message.GetReflection();
    if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        if (field.is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(message, &field); ++i)
                mask_fields(*reflection->MutableRepeatedMessage(&message, &field, i), secret);
        } else {
            mask_fields(*reflection->MutableMessage(&message, &field), secret);
        }
    } else if (secret && field.cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        if (field.is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(message, &field); ++i)
                reflection->SetRepeatedString(&message, &field, i, cf_secret_mask);
        } else {
            reflection->SetString(&message, &field, cf_secret_mask);
        }
    }
}

// True for the list of a rule condition that was read from a list file: the
// daemon read those lines as root, so they are as secret as the file.
bool holds_list_file_lines(const Message& message, const FieldDescriptor& field)
{
    return message.GetDescriptor() == ox::RuleCondition::descriptor() && field.containing_oneof()
           && static_cast<const ox::RuleCondition&>(message).has_list_file();
}

void mask_fields(Message& message, bool all_text)
{
    std::vector<const FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields)
        mask_field(message, *field,
                   all_text || cf_is_secret_field(*field) || holds_list_file_lines(message, *field));
}

} // namespace

void cf_mask_secrets(Message& message)
{
    mask_fields(message, false);
}
