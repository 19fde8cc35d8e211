#pragma once
// Keyed lists: a configuration field with hint MAPS holds a wrapper message
// whose first field is the repeated element; each element carries its key in
// its MAP_TAG field and is written as the sub-section Section.Option.Key.

#include <map>
#include <string>

#include "vadodor/config/field_hint.h"
#include "vadodor/config/journal.h"

namespace google::protobuf {
class Descriptor;
class FieldDescriptor;
class Message;
} // namespace google::protobuf

// The type's first field (declaration order) with hint MAP_TAG, or null.
const google::protobuf::FieldDescriptor* cf_tag_field(const google::protobuf::Descriptor* type);

// The element's key: its first MAP_TAG field, "" when the type has none or it is unset.
std::string cf_message_tag(const google::protobuf::Message& element);
// The same with the element type's cf_tag_field given (null for none), for
// callers that read the keys of many elements of one list.
std::string cf_message_tag(const google::protobuf::Message& element,
                           const google::protobuf::FieldDescriptor* tag_field);

// The elements of a keyed list by key; keys compare ignoring ASCII case and
// "_", and a later element replaces an earlier one of the same key.
using cf_tag_index_t = std::map<std::string, const google::protobuf::Message*, cf_journal_t::key_less_t>;

// The index of the elements of the wrapper (the MAPS field's sub-message).
cf_tag_index_t cf_tag_index(const google::protobuf::Message& wrapper);

// Throws system_error EC_INVALID_TAG, naming the keyed list ("ClamD.Endpoint"),
// when an element of a keyed list of `config` (at any depth) has a key that
// would not read back as its own INI sub-section: one that is empty, holds a
// byte other than a letter, a digit or "_", or repeats an earlier key of its
// list. `section` is the configuration's INI section.
void cf_require_writable_tags(const google::protobuf::Message& config, const std::string& section);
