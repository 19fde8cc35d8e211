#pragma once
// The replies and notifications that carry one component's active
// configuration, sent without building the configuration when the message
// would go as its stand-in.

#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/reply_sizes.h"

// Sends `message`, which holds all but its configuration, with the active
// configuration of `app` (secrets masked unless they may be shown) through
// cf_send_built. Throws system error EC_INVALID_ARGUMENT, with
// nothing sent, when there is none for `app`.
template <typename Owner, typename Message>
void cf_send_app_config(Owner& owner, Message& message, ox::Application app, bool show_secrets)
{
    const cf_config_store_t& store = owner.inventory().config_store();
    const std::size_t config = owner.inventory().reply_sizes().app_config(store, app, show_secrets);
    cf_send_built(owner, message, message.ByteSizeLong() + cf_delimited_field_size(Message::kConfigFieldNumber, config),
                  [&] { cf_copy_app_config(store.active(), app, *message.mutable_config(), show_secrets); });
}
