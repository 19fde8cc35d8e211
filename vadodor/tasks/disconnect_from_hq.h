#pragma once
// DISCONNECT_FROM_HQ_REQUEST: returns the host to standalone operation
// through the central-server store. An untrusted request may cancel a
// connection attempt but not leave HQ mode (24). The reply follows the end of
// the disconnection; callers that come meanwhile are answered with it, in order.

#include "vadodor/hq_store.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_disconnect_from_hq_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool trusted) override
    {
        out_t reply = response();
        cf_answer(*owner, reply, "DISCONNECT_FROM_HQ_REQUEST", [&] {
            cf_hq_store_t& store = owner->inventory().hq_store();
            if (!cf_is_trusted(*owner, request, trusted) && store.state() == cf_hq_state_t::hq_mode)
                cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
            store.disconnect_from_hq(cf_reply_callback(*owner, [](Owner& self) { cf_send_reply(self, response()); }));
        });
        if (reply.has_error())
            cf_send_reply(*owner, reply);
    }

private:
    static out_t response()
    {
        out_t reply;
        reply.set_tag(out_t::DISCONNECT_FROM_HQ_RESPONSE);
        return reply;
    }
};
