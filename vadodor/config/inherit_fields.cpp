/*
 * Copies into a message each singular field that it leaves unset from a second message that has a
 * field of the same name and type set, using protobuf reflection so the two message types may
 * differ. cf_inherit_unset_fields walks the item's fields, same_type decides whether a section
 * field fits, and copy_field moves the value according to its C++ type.
 */
#include "vadodor/config/inherit_fields.h"

#include <google/protobuf/message.h>

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The switch follows from_field's C++ type; same_type has already made to_field's type equal, so
// each setter matches its getter.
void copy_field(Message& to, const FieldDescriptor& to_field, const Message& from,
                const FieldDescriptor& from_field)
{
    const auto* in = from.GetReflection();
    const auto* out = to.GetReflection();
    switch (from_field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: out->SetInt32(&to, &to_field, in->GetInt32(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_INT64: out->SetInt64(&to, &to_field, in->GetInt64(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_UINT32: out->SetUInt32(&to, &to_field, in->GetUInt32(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_UINT64: out->SetUInt64(&to, &to_field, in->GetUInt64(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_DOUBLE: out->SetDouble(&to, &to_field, in->GetDouble(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_FLOAT: out->SetFloat(&to, &to_field, in->GetFloat(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_BOOL: out->SetBool(&to, &to_field, in->GetBool(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_ENUM: out->SetEnumValue(&to, &to_field, in->GetEnumValue(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_STRING: out->SetString(&to, &to_field, in->GetString(from, &from_field)); break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
        out->MutableMessage(&to, &to_field)->CopyFrom(in->GetMessage(from, &from_field));
        break;
    }
}

bool same_type(const FieldDescriptor& a, const FieldDescriptor& b)
{
    // A repeated field on either side is refused. For messages and enums, the descriptors must be
    // the very same, so two enums declared apart never match, even with equal values.
    if (a.type() != b.type() || a.is_repeated() || b.is_repeated())
        return false;
    if (a.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
        return a.message_type() == b.message_type();
    if (a.cpp_type() == FieldDescriptor::CPPTYPE_ENUM)
        return a.enum_type() == b.enum_type();
    return true;
}

} // namespace

void cf_inherit_unset_fields(Message& item, const Message& section)
{
    const auto* type = item.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor& field = *type->field(i);
        // The item's own value first: most items set most fields, and looking
        // the name up in the section costs more.
        if (field.is_repeated() || item.GetReflection()->HasField(item, &field))
            continue;
        // The name is looked up in the section's own descriptor, because the section's type need
        // not be the item's.
        const FieldDescriptor* source = section.GetDescriptor()->FindFieldByName(field.name());
        if (!source || !same_type(field, *source) || !section.GetReflection()->HasField(section, source))
            continue;
        copy_field(item, field, section, *source);
    }
}
