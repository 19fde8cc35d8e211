/*
 * Follows the same cf_answer pattern as GET_CONFIG_REQUEST, but reads the defaults store and sends
 * the reply itself on both paths.
 */
#pragma once
// GET_DEFAULT_CONFIG_REQUEST: the configuration of `app` built from defaults
// alone.

#include "vadodor/config/config_store.h"
#include "vadodor/secret_mask.h"
#include "vadodor/tasks/config_reply.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_get_default_config_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::GET_DEFAULT_CONFIG_RESPONSE);
        cf_answer(*owner, reply, "GET_DEFAULT_CONFIG_REQUEST", [&] {
            if (!request.has_app())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            // The last argument, from cf_shows_secrets, decides whether this reader may see secret
            // values.
            cf_copy_app_config(owner->inventory().config_store().defaults(), request.app(),
                               *reply.mutable_config(), cf_shows_secrets(*owner, request, trusted));
        });
        // A failure during the copy can leave part of the configuration filled; it is dropped so
        // the error is the reply's only content.
        if (reply.has_error())
            reply.clear_config();
        cf_send_reply(*owner, reply);
    }
};
