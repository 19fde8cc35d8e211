/*
 * Compares two protobuf messages field by field through reflection instead of generated code, so
 * one comparer serves every message type. equal lists the present fields of both messages and
 * hands each one to the virtual compare_field. compare_field checks repeated sizes or singular
 * presence, then calls elements_equal for each element. elements_equal dispatches on the field's
 * C++ type and goes back into equal for nested messages. Because that recursion goes through the
 * same object, an override of compare_field applies at every nesting depth.
 */
#include "common/proto_eq.h"

#include <vector>

#include <google/protobuf/message.h>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool cf_proto_eq_t::equal(const Message& a, const Message& b)
{
    // Different descriptors are taken as different message types, so such messages are unequal
    // before any field is looked at.
    if (a.GetDescriptor() != b.GetDescriptor())
        return false;
    std::vector<const FieldDescriptor*> fields_a;
    std::vector<const FieldDescriptor*> fields_b;
    a.GetReflection()->ListFields(a, &fields_a);
    b.GetReflection()->ListFields(b, &fields_b);
    // ListFields gives only present fields, ordered by field number, so the two lists match
    // position by position. A field set in only one message makes the sizes differ or the
    // descriptors differ at some position.
    if (fields_a.size() != fields_b.size())
        return false;
    for (std::size_t i = 0; i < fields_a.size(); ++i) {
        if (fields_a[i] != fields_b[i] || !compare_field(a, b, fields_a[i]))
            return false;
    }
    return true;
}

bool cf_proto_eq_t::compare_field(const Message& a, const Message& b, const FieldDescriptor* field)
{
    if (field->is_repeated()) {
        int size = a.GetReflection()->FieldSize(a, field);
        if (size != b.GetReflection()->FieldSize(b, field))
            return false;
        // Elements are paired by index, so order counts: repeated values [1,2] and [2,1] compare
        // unequal.
        for (int index = 0; index < size; ++index) {
            if (!elements_equal(a, b, field, index))
                return false;
        }
        return true;
    }
    bool in_a = a.GetReflection()->HasField(a, field);
    if (in_a != b.GetReflection()->HasField(b, field))
        return false;
    // Both absent counts as equal; -1 tells elements_equal to use the singular getter instead of
    // the repeated one.
    return !in_a || elements_equal(a, b, field, -1);
}

bool cf_proto_eq_t::elements_equal(const Message& a, const Message& b, const FieldDescriptor* field, int index)
{
    // Reads the element with the singular or the repeated getter; == keeps
    // floating-point rules (NaN is never equal, +0 equals -0).
    auto same = [&](auto get, auto get_repeated) {
        auto value = [&](const Message& m) {
            const Reflection* reflection = m.GetReflection();
            return index < 0 ? (reflection->*get)(m, field) : (reflection->*get_repeated)(m, field, index);
        };
        return value(a) == value(b);
    };
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: return same(&Reflection::GetInt32, &Reflection::GetRepeatedInt32);
        case FieldDescriptor::CPPTYPE_INT64: return same(&Reflection::GetInt64, &Reflection::GetRepeatedInt64);
        case FieldDescriptor::CPPTYPE_UINT32: return same(&Reflection::GetUInt32, &Reflection::GetRepeatedUInt32);
        case FieldDescriptor::CPPTYPE_UINT64: return same(&Reflection::GetUInt64, &Reflection::GetRepeatedUInt64);
        case FieldDescriptor::CPPTYPE_BOOL: return same(&Reflection::GetBool, &Reflection::GetRepeatedBool);
        case FieldDescriptor::CPPTYPE_FLOAT: return same(&Reflection::GetFloat, &Reflection::GetRepeatedFloat);
        case FieldDescriptor::CPPTYPE_DOUBLE: return same(&Reflection::GetDouble, &Reflection::GetRepeatedDouble);
        case FieldDescriptor::CPPTYPE_ENUM:
            return same(&Reflection::GetEnumValue, &Reflection::GetRepeatedEnumValue);
        case FieldDescriptor::CPPTYPE_STRING:
            return same(&Reflection::GetString, &Reflection::GetRepeatedString);
        // Nested messages go back through equal, so their fields also pass through compare_field.
        case FieldDescriptor::CPPTYPE_MESSAGE:
            if (index < 0)
                return equal(a.GetReflection()->GetMessage(a, field), b.GetReflection()->GetMessage(b, field));
            return equal(a.GetReflection()->GetRepeatedMessage(a, field, index),
                         b.GetReflection()->GetRepeatedMessage(b, field, index));
    }
    // Reached only for a cpp_type value outside the cases above, which then compares unequal.
    return false;
}

bool cf_proto_eq(const Message& a, const Message& b)
{
    // A fresh default comparer is used, so no override of compare_field takes part.
    return cf_proto_eq_t().equal(a, b);
}
