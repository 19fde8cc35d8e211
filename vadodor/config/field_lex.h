#pragma once
// Conversion between one field of a configuration message and its option text
// values, driven by reflection: the field's kind, its `hint` option and, for a
// message field, the full name of its type.

#include <string_view>

#include "common/lex_convert.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf

class cf_journal_t;

// The text values of the field's current value, set or not. Throws what the
// type's converter throws; an unknown message type logs a Warning and gives none.
cf_lex_texts_t cf_field_to_lex(const google::protobuf::Message& message,
                               const google::protobuf::FieldDescriptor& field);

// Sets the field from its text values (the last one for a single value, noting
// "only the last value used" in the journal), or leaves it unchanged and throws
// (boost::system::system_error with EC_INVALID_OPTION_VALUE or
// EC_NOT_ABSOLUTE_PATH, boost::bad_lexical_cast, or a converter's exception).
// An enumeration text of no value is journalled as invalid without throwing; a
// list message is cleared first and keeps the elements read before a failure.
void cf_field_from_lex(google::protobuf::Message* message,
                       const google::protobuf::FieldDescriptor& field,
                       const cf_lex_texts_t& values, cf_journal_t& journal);

// cf_field_from_lex with every std::exception journalled as an invalid value of
// the option (its last value, or "<empty list>").
void cf_field_apply_lex(google::protobuf::Message* message,
                        const google::protobuf::FieldDescriptor& field,
                        const cf_lex_texts_t& values, cf_journal_t& journal);

// True when the message type named `full_name` is a list ("ox.PathList").
bool cf_is_list_type(std::string_view full_name);
