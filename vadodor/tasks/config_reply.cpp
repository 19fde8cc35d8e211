#include "vadodor/tasks/config_reply.h"

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "common/lex_map.h"
#include "lexmap.pb.h"
#include "vadodor/config/bundle_lex.h"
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

void cf_copy_lex_map(const cf_config_set_t* set, ox::LexMap& map, bool show_secrets)
{
    if (!set)
        return cf_lex_map_t().to_proto(&map);
    if (show_secrets)
        return cf_bundle_to_lex_map(set->bundle()).to_proto(&map);
    cf_config_set_t masked(*set);
    cf_mask_secrets(masked.bundle());
    cf_bundle_to_lex_map(masked.bundle()).to_proto(&map);
}
