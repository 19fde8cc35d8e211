#include "vadodor/tasks/config_reply.h"

#include <string_view>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "lexmap.pb.h"
#include "vadodor/config/bundle_lex.h"
#include "vadodor/config/bundle_narrow.h"
#include "vadodor/config/config_set.h"
#include "vadodor/secret_mask.h"
#include "vadodor/tasks/ipc_cmd.h"

void cf_copy_app_config(const cf_config_set_t* set, ox::Application app, ox::AppConfig& config,
                        bool show_secrets)
{
    // Copying a configuration that the bundle cannot hold is never attempted.
    if (!set || !cf_bundle_get_config(*set, app))
        cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
    cf_bundle_to_app_config(*set, config, app);
    if (!show_secrets)
        cf_mask_secrets(config);
}

namespace {

// The tree of the bundle, with secrets masked unless they may be shown.
cf_lex_map_t bundle_tree(const cf::ConfigBundle& bundle, bool show_secrets)
{
    if (show_secrets)
        return cf_bundle_to_lex_map(bundle);
    cf::ConfigBundle masked(bundle);
    cf_mask_secrets(masked);
    return cf_bundle_to_lex_map(masked);
}

// Of each level only the first entry named by the path's next name, spelled as
// the tree spells it, and of that entry's map only what the rest of the path
// names; a level without the name is left empty, an entry without a map whole.
// The path is walked name by name, never split whole: a client may send a long one.
cf_lex_map_t path_tree(cf_lex_map_t&& tree, std::string_view path)
{
    const cf_lex_path_step_t step = cf_lex_path_step(path);
    cf_lex_map_t narrowed;
    for (auto& [key, value] : tree)
        if (cf_lex_key_eq(key, step.name)) {
            if (step.rest && value.map())
                *value.map() = path_tree(std::move(*value.map()), *step.rest);
            narrowed.append(key, std::move(value));
            break;
        }
    return narrowed;
}

} // namespace

cf_lex_map_t cf_reply_lex_tree(const cf_config_set_t* set, bool show_secrets,
                               const std::optional<std::string>& section)
{
    if (!set)
        return {};
    // Only the part of the set that the path names is converted: a client
    // that asks for one option costs what the option weighs.
    return section ? path_tree(bundle_tree(cf_bundle_narrowed(*set, *section), show_secrets), *section)
                   : bundle_tree(set->bundle(), show_secrets);
}

void cf_copy_lex_map(const cf_config_set_t* set, ox::LexMap& map, bool show_secrets,
                     const std::optional<std::string>& section)
{
    cf_reply_lex_tree(set, show_secrets, section).to_proto(&map);
}
