#pragma once
// CONNECT_TO_HQ_REQUEST: moves the host under a central protection server
// through the central-server store (token-gated). The reply follows the
// agent's connection attempt; a refusal (69 while connecting or connected) is
// answered at once.

#include "common/name_escape.h"
#include "hqconnection.pb.h"
#include "vadodor/hq_store.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_connect_to_hq_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool trusted) override
    {
        out_t reply = response();
        cf_answer(*owner, reply, "CONNECT_TO_HQ_REQUEST", [&] {
            if (!request.has_hq_data())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_token_gate(*owner, request, trusted);
            owner->inventory().hq_store().connect_to_hq(
                request.hq_data(), cf_reply_callback(*owner, [](Owner& self, const std::exception_ptr& error) {
                    out_t done = response();
                    if (error) {
                        cf_ipc_trace(self, "CONNECT_TO_HQ_REQUEST: " + cf_peer_text(cf_exception_text(error)));
                        cf_set_error(*done.mutable_error(), error);
                    }
                    cf_send_reply(self, done);
                }));
        });
        if (reply.has_error())
            cf_send_reply(*owner, reply);
    }

private:
    static out_t response()
    {
        out_t reply;
        reply.set_tag(out_t::CONNECT_TO_HQ_RESPONSE);
        return reply;
    }
};
