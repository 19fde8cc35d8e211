/*
 * Sets one field of a configuration message from its option text values by reflection.
 * cf_field_from_lex refuses repeated fields, sends message fields to message_from_lex and all
 * others to scalar_from_lex. Message types are read by a registered converter or, when the type
 * name ends in List, element by element. Scalars take the last value, and the journal notes when
 * earlier ones were dropped. cf_field_apply_lex wraps the whole thing and turns any std::exception
 * into an invalid-value entry of the journal.
 */
#include "vadodor/config/field_lex.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <boost/lexical_cast.hpp>
#include <boost/system/system_error.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/lex_scalar.h"
#include "common/log.h"
#include "vadodor/config/field_hint.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/message_lex.h"
#include "common/secret_field.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The text a journal entry shows for a value of the field.
std::string journal_text(const FieldDescriptor& field, const std::string& value)
{
    // Secret fields show the mask, so their values never reach a journal entry.
    return cf_is_secret_field(field) ? cf_secret_mask : value;
}

void note_last_value(const FieldDescriptor& field, const cf_lex_texts_t& values,
                     cf_journal_t& journal)
{
    // Only with two or more values was anything dropped: {"5"} notes nothing, while {"5","7"}
    // notes "7".
    if (values.size() >= 2)
        journal.add_last_value(field.name(), journal_text(field, values.back()));
}

void require_absolute(const std::string& path)
{
    // An empty path passes; a non-empty one without a leading '/', such as "tmp/x", throws.
    if (!path.empty() && path.front() != '/')
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH));
}

std::uint64_t read_unsigned(const std::string& text, ox::LexHint hint)
{
    // TIME and SIZE texts go to their own parsers and skip the minus check below.
    if (hint == ox::TIME)
        return cf_time_from_lex(text);
    if (hint == ox::SIZE)
        return cf_size_from_lex(text);
    // The cast would wrap "-1" round to the largest value.
    if (!text.empty() && text.front() == '-')
        cf_throw_invalid_option_value();
    // Throws boost::bad_lexical_cast for text that is not a whole number.
    return boost::lexical_cast<std::uint64_t>(text);
}

std::uint32_t read_uint32(const std::string& text, ox::LexHint hint)
{
    const std::uint64_t value = read_unsigned(text, hint);
    // "4294967296" reads fine as 64 bits but is one above the 32-bit maximum, so it is refused
    // instead of truncated.
    if (value > std::numeric_limits<std::uint32_t>::max())
        cf_throw_invalid_option_value();
    return static_cast<std::uint32_t>(value);
}

void scalar_from_lex(Message* message, const FieldDescriptor& field,
                     const cf_lex_texts_t& values, cf_journal_t& journal)
{
    // An empty list has no last value to take.
    if (values.empty())
        cf_throw_invalid_option_value();
    // Noted before parsing, so the journal keeps this note even when the value then fails.
    note_last_value(field, values, journal);
    const std::string& text = values.back();
    const auto* reflection = message->GetReflection();
    const ox::LexHint hint = cf_field_hint(field);
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return reflection->SetInt32(message, &field, boost::lexical_cast<std::int32_t>(text));
    case FieldDescriptor::CPPTYPE_INT64:
        return reflection->SetInt64(message, &field, boost::lexical_cast<std::int64_t>(text));
    case FieldDescriptor::CPPTYPE_UINT32:
        return reflection->SetUInt32(message, &field, read_uint32(text, hint));
    case FieldDescriptor::CPPTYPE_UINT64:
        return reflection->SetUInt64(message, &field, read_unsigned(text, hint));
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return reflection->SetDouble(message, &field, boost::lexical_cast<double>(text));
    case FieldDescriptor::CPPTYPE_FLOAT:
        return reflection->SetFloat(message, &field, boost::lexical_cast<float>(text));
    case FieldDescriptor::CPPTYPE_BOOL:
        return reflection->SetBool(message, &field, cf_bool_from_lex(text));
    case FieldDescriptor::CPPTYPE_ENUM:
        // An unknown enumeration text is journalled rather than thrown, and the field keeps its
        // value.
        if (const auto* value = cf_enum_find_lex(*field.enum_type(), text))
            return reflection->SetEnum(message, &field, value);
        return journal.add_invalid(field.name(), journal_text(field, text));
    case FieldDescriptor::CPPTYPE_STRING:
        cf_lex_value_text(values);  // refuses CR, LF and NUL
        if (hint == ox::ABSPATH)
            require_absolute(text);
        return reflection->SetString(message, &field, text);
    case FieldDescriptor::CPPTYPE_MESSAGE:
        // Message fields are sent to message_from_lex by the caller, so nothing is set here.
        break;
    }
}

// Clears the list and appends one element per non-empty value; a failing value
// ends the reading, keeping the elements before it.
void list_from_lex(Message* message, const FieldDescriptor& field, const cf_lex_texts_t& values)
{
    // MutableMessage marks the list field present even when no element follows.
    Message* list = message->GetReflection()->MutableMessage(message, &field);
    // The list message's first field holds the elements; if it is not repeated, the list is left
    // unchanged.
    const FieldDescriptor& element = *list->GetDescriptor()->field(0);
    if (!element.is_repeated())
        return;
    const auto* reflection = list->GetReflection();
    // Cleared, not merged: the old elements go, and a value that throws later leaves only those
    // read before it.
    reflection->ClearField(list, &element);
    const cf_message_lex_t* element_lex = element.message_type()
        ? cf_find_element_lex(element.message_type()->full_name())
        : nullptr;
    for (const auto& value : values) {
        // Empty values are skipped, so {""} leaves an empty but present list.
        if (value.empty())
            continue;
        if (element.cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            cf_lex_value_text({value});  // refuses CR, LF and NUL
            if (cf_field_hint(element) == ox::ABSPATH)
                require_absolute(value);
            reflection->AddString(list, &element, value);
        } else if (element_lex) {
            const Message* prototype =
                reflection->GetMessageFactory()->GetPrototype(element.message_type());
            // The unique_ptr frees the element if read throws; release hands ownership to the list
            // only after a successful read.
            std::unique_ptr<Message> fresh(prototype->New());
            element_lex->read({value}, *fresh);
            reflection->AddAllocatedMessage(list, &element, fresh.release());
        }
    }
}

void message_from_lex(Message* message, const FieldDescriptor& field,
                      const cf_lex_texts_t& values, cf_journal_t& journal)
{
    const std::string& type = field.message_type()->full_name();
    const auto* reflection = message->GetReflection();
    if (const auto* lex = cf_find_message_lex(type)) {
        // Only converters that take a single last value note the dropped ones.
        if (lex->takes_last_value)
            note_last_value(field, values, journal);
        // Filled apart, so that a failure leaves the field as it was.
        std::unique_ptr<Message> fresh(reflection->GetMessage(*message, &field).New());
        lex->read(values, *fresh);
        // Copied in only after read succeeded.
        reflection->MutableMessage(message, &field)->CopyFrom(*fresh);
    } else if (cf_is_list_type(type)) {
        list_from_lex(message, field, values);
    } else if (cf_log_t::level_ <= cf_log_t::Warning) {
        cf_log(cf_log_t::Warning, "Unknown config option type " + type);
    }
}

} // namespace

void cf_field_from_lex(Message* message, const FieldDescriptor& field,
                       const cf_lex_texts_t& values, cf_journal_t& journal)
{
    // Lists are list messages in configuration messages; a repeated field has no
    // single value to set.
    if (field.is_repeated())
        cf_throw_invalid_option_value();
    if (field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
        message_from_lex(message, field, values, journal);
    else
        scalar_from_lex(message, field, values, journal);
}

void cf_field_apply_lex(Message* message, const FieldDescriptor& field,
                        const cf_lex_texts_t& values, cf_journal_t& journal)
{
    try {
        cf_field_from_lex(message, field, values, journal);
    } catch (const std::exception&) {
        // Secret values are masked here too; with no values at all the entry shows "<empty list>".
        journal.add_invalid(field.name(),
                            values.empty() ? "<empty list>" : journal_text(field, values.back()));
    }
}
