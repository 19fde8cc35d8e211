#pragma once
// Differences between configurations as an option tree, read as a patch from
// the old configuration to the new one: a list gives an option's new values,
// nil removes an option (or a keyed element), and a keyed option holds one
// entry per changed tag. The tree of two sets is also the INI file's patch.

namespace google::protobuf {
class Message;
}
class cf_config_set_t;
class cf_lex_map_t;

// Adds the differences of two messages of one type to `diff`; run-time fields
// included.
void cf_message_diff(const google::protobuf::Message& old_config,
                     const google::protobuf::Message& new_config, cf_lex_map_t& diff);

// The differences of two sets, first level the sections of the components
// that differ; empty for equal sets.
cf_lex_map_t cf_bundle_diff(const cf_config_set_t& old_set, const cf_config_set_t& new_set);
