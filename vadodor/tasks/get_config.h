/*
 * Runs the request inside cf_answer, after which an error in the reply marks a failure. A
 * successful reply is not sent here but by cf_send_app_config; only a failed one goes out at the
 * end.
 */
#pragma once
// GET_CONFIG_REQUEST: the active configuration of `app` with its revision.

#include "vadodor/config/config_store.h"
#include "vadodor/secret_mask.h"
#include "vadodor/tasks/app_config_reply.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_get_config_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::GET_CONFIG_RESPONSE);
        cf_answer(*owner, reply, "GET_CONFIG_REQUEST", [&] {
            if (!request.has_app())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            reply.set_config_revision(owner->inventory().config_store().revision(request.app()));
            cf_send_app_config(*owner, reply, request.app(), cf_shows_secrets(*owner, request, trusted));
        });
        // The revision may have been set before the failure, so it is cleared and the error goes
        // out alone.
        if (reply.has_error()) {
            reply.clear_config_revision();
            cf_send_reply(*owner, reply);
        }
    }
};
