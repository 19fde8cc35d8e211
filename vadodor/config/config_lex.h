#pragma once
// Between option trees and configuration messages: a message's options are its
// fields numbered below 1000, named by the CamelCase form of the field name and
// matched ignoring case and "_"; a MAP field is a nested tree, a MAPS field a
// nested tree of keyed elements. Every problem of the text becomes a journal
// entry, named by the journal's section stack and the option.

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf
class cf_journal_t;
class cf_lex_map_t;
class cf_lex_value_t;

// Applies the tree to the message: lists set options, nil clears them, nested
// trees fill keyed elements; unknown keys are journalled. Exceptions other than
// conversion failures pass through, the journal's section stack unwound.
void cf_message_from_lex(const cf_lex_map_t& tree, google::protobuf::Message& message,
                         cf_journal_t& journal);

// Adds the message's set options to the tree, overlaying entries already there.
void cf_message_to_lex(const google::protobuf::Message& message, cf_lex_map_t& tree);

// Writes one field of the message into the value: a list for a plain option,
// a nested tree for MAP and MAPS fields, nothing for a MAP_TAG field.
void cf_field_to_lex_value(const google::protobuf::Message& message,
                           const google::protobuf::FieldDescriptor* field, cf_lex_value_t& value);

// Writes a component's configuration into the nested tree of its section.
void cf_config_to_lex(const google::protobuf::Message& config, cf_lex_map_t& tree);
