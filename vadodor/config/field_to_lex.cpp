/*
 * Turns one field of a configuration message into its option text values by reflection. Scalars
 * give one text, with the TIME, SIZE and ONOFF hints choosing its form. Message fields go to a
 * registered converter or, for type names ending in List, element by element. Unknown message
 * types log a Warning and give no text.
 */
#include "vadodor/config/field_lex.h"

#include <boost/lexical_cast.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "common/enum_lex.h"
#include "common/lex_scalar.h"
#include "common/log.h"
#include "vadodor/config/field_hint.h"
#include "vadodor/config/message_lex.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

std::string unsigned_to_lex(std::uint64_t value, ox::LexHint hint)
{
    if (hint == ox::TIME)
        return cf_time_to_lex(value);
    if (hint == ox::SIZE)
        return cf_size_to_lex(value);
    // Without a TIME or SIZE hint the value is written in plain decimal.
    return boost::lexical_cast<std::string>(value);
}

// The elements of a list message in order; elements of a message type without
// converters, and lists whose first field is not repeated, give nothing.
cf_lex_texts_t list_to_lex(const Message& list)
{
    cf_lex_texts_t texts;
    const FieldDescriptor& element = *list.GetDescriptor()->field(0);
    // Matches the reading side, which likewise ignores a list whose first field is not repeated.
    if (!element.is_repeated())
        return texts;
    const auto* reflection = list.GetReflection();
    const int size = reflection->FieldSize(list, &element);
    for (int i = 0; i != size; ++i) {
        switch (element.cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
            texts.push_back(reflection->GetRepeatedString(list, &element, i));
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            texts.push_back(cf_enum_lex(*reflection->GetRepeatedEnum(list, &element, i)));
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // One element may give several texts; they are all appended, in order.
            if (const auto* lex = cf_find_element_lex(element.message_type()->full_name())) {
                auto more = lex->write(reflection->GetRepeatedMessage(list, &element, i));
                texts.insert(texts.end(), more.begin(), more.end());
            }
            break;
        // Numeric and bool elements give no text.
        default:
            break;
        }
    }
    return texts;
}

cf_lex_texts_t message_to_lex(const Message& value)
{
    const std::string& type = value.GetDescriptor()->full_name();
    // The converter is tried first, so a List type that has its own converter never goes element
    // by element.
    if (const auto* lex = cf_find_message_lex(type))
        return lex->write(value);
    if (cf_is_list_type(type))
        return list_to_lex(value);
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, "Unknown option type " + type);
    return {};
}

} // namespace

bool cf_is_list_type(std::string_view full_name)
{
    // Only the suffix counts and it is case-sensitive: "ox.PathList" is a list, "ox.Pathlist" is
    // not.
    return full_name.ends_with("List");
}

cf_lex_texts_t cf_field_to_lex(const Message& message, const FieldDescriptor& field)
{
    const auto* reflection = message.GetReflection();
    // Read for every field, although only unsigned and bool fields use it.
    const ox::LexHint hint = cf_field_hint(field);
    // Configuration messages carry lists as list messages, never as repeated
    // scalars; reading one as a single value would abort.
    if (field.is_repeated() && field.cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        return {};
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return {boost::lexical_cast<std::string>(reflection->GetInt32(message, &field))};
    case FieldDescriptor::CPPTYPE_INT64:
        return {boost::lexical_cast<std::string>(reflection->GetInt64(message, &field))};
    case FieldDescriptor::CPPTYPE_UINT32:
        return {unsigned_to_lex(reflection->GetUInt32(message, &field), hint)};
    case FieldDescriptor::CPPTYPE_UINT64:
        return {unsigned_to_lex(reflection->GetUInt64(message, &field), hint)};
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return {boost::lexical_cast<std::string>(reflection->GetDouble(message, &field))};
    case FieldDescriptor::CPPTYPE_FLOAT:
        return {boost::lexical_cast<std::string>(reflection->GetFloat(message, &field))};
    case FieldDescriptor::CPPTYPE_BOOL:
        // The ONOFF hint picks the on/off form for the bool.
        return {cf_bool_to_lex(reflection->GetBool(message, &field), hint == ox::ONOFF)};
    case FieldDescriptor::CPPTYPE_ENUM:
        return {cf_enum_lex(*reflection->GetEnum(message, &field))};
    case FieldDescriptor::CPPTYPE_STRING:
        return {reflection->GetString(message, &field)};
    case FieldDescriptor::CPPTYPE_MESSAGE:
        // A message field that is repeated or required gives the text "*" instead of its contents.
        if (!field.is_optional())
            return {"*"};
        // GetMessage on an unset field returns the type's default instance, so an absent field
        // still gives the default's texts.
        return message_to_lex(reflection->GetMessage(message, &field));
    }
    // Reached only for a cpp_type outside the cases above.
    return {};
}
