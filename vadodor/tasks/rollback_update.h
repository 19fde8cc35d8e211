#pragma once
// ROLLBACK_UPDATE_REQUEST of the admin socket: restores the files of the last
// installation from its backup; the reply carries the backup's time stamp.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/update_hub.h"

template <typename Owner>
class cf_rollback_update_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t&, bool trusted) override
    {
        cf_ipc_trace(*owner, "--> ROLLBACK_UPDATE_REQUEST");
        if (!trusted)
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
        out_t reply;
        reply.set_tag(out_t::ROLLBACK_UPDATE_RESPONSE);
        cf_answer(*owner, reply, "ROLLBACK_UPDATE_REQUEST",
                  [&] { reply.set_timestamp(owner->inventory().update_hub().rollback()); });
        cf_ipc_trace(*owner, "<-- ROLLBACK_UPDATE_RESPONSE");
        owner->async_send_message(reply);
    }
};
