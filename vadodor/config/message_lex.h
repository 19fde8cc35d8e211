#pragma once

#include <string_view>

#include "common/lex_convert.h"

namespace google::protobuf {
class Message;
}

// The text converters of one shared value message (the cf_to_lex / cf_from_lex
// pair of its type), found by the message's full type name.
struct cf_message_lex_t
{
    // Fills `message`, a fresh message of the type, from the texts; throws what
    // the type's cf_from_lex throws.
    void (*read)(const cf_lex_texts_t& texts, google::protobuf::Message& message);
    // The texts of `message`, a message of the type.
    cf_lex_texts_t (*write)(const google::protobuf::Message& message);
    // Whether reading from several texts is journalled as "only the last value
    // used" (every type but rule sets, which take one rule per text).
    bool takes_last_value;
};

// The converters of the value message named exactly `full_name` ("ox.Log"), or
// null for any other type.
const cf_message_lex_t* cf_find_message_lex(std::string_view full_name);

// The converters of a list element type ("ox.IPSocket", ...), or null for an
// element type whose values lists skip.
const cf_message_lex_t* cf_find_element_lex(std::string_view full_name);
