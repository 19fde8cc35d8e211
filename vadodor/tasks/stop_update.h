#pragma once
// STOP_UPDATE_REQUEST: stops the running Update component (SIGTERM); error 9
// when none runs. Stopping the host's security updates is refused (24) to a
// public client that is neither root nor holds a valid token.

#include "vadodor/monitor.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_stop_update_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool trusted) override
    {
        out_t reply;
        reply.set_tag(out_t::STOP_UPDATE_RESPONSE);
        cf_answer(*owner, reply, "STOP_UPDATE_REQUEST", [&] {
            if (!cf_is_trusted(*owner, request, trusted) && !privileged(*owner))
                cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
            owner->inventory().monitor().stop_update();
        });
        cf_send_reply(*owner, reply);
    }

private:
    static bool privileged(const Owner& owner)
    {
        if constexpr (requires { owner.privileged_peer(); })
            return owner.privileged_peer();
        else
            return false;
    }
};
