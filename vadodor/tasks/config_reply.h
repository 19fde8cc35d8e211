#pragma once
// The pieces of configuration that commands put into replies and
// notifications, with secrets masked for readers that may not see them.

#include <memory>
#include <optional>
#include <string>

namespace ox {
class AppConfig;
class LexMap;
enum Application : int;
} // namespace ox
class cf_config_set_t;
class cf_lex_map_t;

// Fills `config` with `app` and a copy of its configuration in `set`. Throws
// system error EC_INVALID_ARGUMENT when the set is null or holds no
// configuration for the application (the generic application, the tool).
void cf_copy_app_config(const cf_config_set_t* set, ox::Application app, ox::AppConfig& config,
                        bool show_secrets);

// Appends the option tree of every component in `set` (null: an empty tree);
// with a `section`, a dotted path (a section, a sub-section or an option, as
// "NSS", "LookupD.Ad.srv" or "NSS.LogLevel"), only what the path names, along
// with the entries above it (names compared as option names are; a level that
// lacks the name is empty).
void cf_copy_lex_map(const cf_config_set_t* set, ox::LexMap& map, bool show_secrets,
                     const std::optional<std::string>& section = std::nullopt);
// The tree that cf_copy_lex_map appends, as an option tree.
cf_lex_map_t cf_reply_lex_tree(const cf_config_set_t* set, bool show_secrets,
                               const std::optional<std::string>& section);
