#pragma once
// Between option trees of sections and configuration bundles: the first level
// of the tree names components by their INI sections.

namespace cf {
class ConfigBundle;
}
class cf_journal_t;
class cf_lex_map_t;

// Applies each section of the tree to its component, making it present (a nil
// section clears it, a list is journalled invalid); unknown first-level keys
// are journalled as unknown sections.
void cf_config_set_from_lex(cf::ConfigBundle& bundle, const cf_lex_map_t& tree,
                            cf_journal_t& journal);

// The tree of every component present in the bundle, ascending by id.
cf_lex_map_t cf_bundle_to_lex_map(const cf::ConfigBundle& bundle);
