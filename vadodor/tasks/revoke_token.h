#pragma once
// REVOKE_TOKEN_REQUEST: drops a token. Whoever knows a token may revoke it; an
// unknown token is ignored.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/token_store.h"

template <typename Owner>
class cf_revoke_token_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        out_t reply;
        reply.set_tag(out_t::REVOKE_TOKEN_RESPONSE);
        cf_answer(*owner, reply, "REVOKE_TOKEN_REQUEST", [&] {
            if (!request.has_token())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_token_store_t::revoke_token(request.token());
        });
        cf_send_reply(*owner, reply);
    }
};
