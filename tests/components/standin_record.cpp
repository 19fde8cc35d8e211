/*
 * Walks a message's fields by protobuf reflection and gives every required field that is still
 * unset its declared default, descending into sub-messages, so the message passes the
 * required-field check that serialization makes.
 */
#include "standin_record.h"

using google::protobuf::FieldDescriptor;

void standin_fill_required(google::protobuf::Message& message)
{
    const auto* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        // Optional and repeated fields, and required fields already set, are left as they are.
        if (!field->is_required() || reflection->HasField(message, field))
            continue;
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // MutableMessage creates the sub-message and marks the field as set; the sub-message's
            // own required fields are then filled the same way.
            standin_fill_required(*reflection->MutableMessage(&message, field));
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            // The default is the one declared in the schema, or the type's zero value (an empty
            // string here) when none is declared.
            reflection->SetString(&message, field, field->default_value_string());
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            reflection->SetEnum(&message, field, field->default_value_enum());
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            reflection->SetBool(&message, field, field->default_value_bool());
            break;
        case FieldDescriptor::CPPTYPE_INT32:
            reflection->SetInt32(&message, field, field->default_value_int32());
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            reflection->SetInt64(&message, field, field->default_value_int64());
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            reflection->SetUInt32(&message, field, field->default_value_uint32());
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            reflection->SetUInt64(&message, field, field->default_value_uint64());
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            reflection->SetDouble(&message, field, field->default_value_double());
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            reflection->SetFloat(&message, field, field->default_value_float());
            break;
        }
    }
}
