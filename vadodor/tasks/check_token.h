#pragma once
// CHECK_TOKEN_REQUEST of a public client or a component: who holds a token.
// The reply always repeats the token asked about; it carries the passport, or
// EC_INVALID_TOKEN (49) for a token the store does not hold.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/token_store.h"

template <typename Owner>
class cf_check_token_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        out_t reply;
        reply.set_tag(out_t::CHECK_TOKEN_RESPONSE);
        reply.set_token(request.token());
        cf_answer(*owner, reply, "CHECK_TOKEN_REQUEST", [&] {
            if (!request.has_token())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            *reply.mutable_token_passport() = owner->inventory().token_store().passport(request.token());
        });
        cf_send_reply(*owner, reply);
    }
};
