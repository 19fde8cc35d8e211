/*
 * Writes option-value trees to the log by mutual recursion. Each entry goes to cf_lex_value_log,
 * which passes a nested map back to cf_lex_map_log with key + "." as the new prefix, so a path
 * grows by one level per call.
 */
#include "common/lex_map_log.h"

#include "common/lex_map.h"
#include "common/name_escape.h"

void cf_lex_map_log(cf_log_t::level_t level, const std::string& prefix, const cf_lex_map_t& tree)
{
    if (level < cf_log_t::level_)
        return;
    if (tree.empty())
        cf_log(level, prefix + "<empty map>");
    for (const auto& [key, value] : tree)
        cf_lex_value_log(level, prefix + cf_peer_text(key), value);
}

void cf_lex_value_log(cf_log_t::level_t level, const std::string& key, const cf_lex_value_t& value)
{
    if (level < cf_log_t::level_)
        return;
    if (const auto* list = value.list()) {
        if (list->empty())
            cf_log(level, key + " = <empty list>");
        for (const auto& text : *list)
            cf_log(level, key + " = \"" + cf_peer_text(text) + "\"");
    }
    if (const auto* map = value.map()) {
        if (map->empty())
            cf_log(level, key + " = <empty map>");
        else
            cf_lex_map_log(level, key + ".", *map);
    }
    // Only a value with neither a list nor a map is nil; a value holding both logs its texts and
    // then its tree.
    if (!value.list() && !value.map())
        cf_log(level, key + " = <nil>");
}
