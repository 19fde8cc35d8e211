#pragma once
// The part of a configuration bundle that a dotted option path names, copied
// out alone: an option tree narrowed to the path is converted, and its secrets
// masked, from that part, so that answering for one option costs in proportion
// to the option, not to the whole configuration.

#include <string_view>

namespace cf {
class ConfigBundle;
}
class cf_config_set_t;

// A bundle that holds, of the components whose INI section the path's first
// name names, only the options that its next name names, and so on down
// keyed lists (of a list only the elements whose key the name names, each
// with its key); what the path ends at is copied whole, and so is an option
// without options below it. Names compare as option names do. Narrowed to the
// path as cf_copy_lex_map narrows, the tree of the result is the tree of the
// whole bundle narrowed so, masked or not alike. A key is found in a keyed
// list through the set's index of it, so that the cost does not grow with the
// list's length.
cf::ConfigBundle cf_bundle_narrowed(const cf_config_set_t& set, std::string_view path);
