#pragma once
// SET_LEXMAP_REQUEST: applies an option tree of sections through the
// supervisor (token-gated) and answers with the per-option results. A patch
// that the journal rejects is answered without `error`, its codes in `setres`.

#include "common/lex_map.h"
#include "vadodor/config/journal.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_set_lexmap_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        cf_ipc_trace(*owner, "--> SET_LEXMAP_REQUEST");
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::SET_LEXMAP_RESPONSE);
        cf_answer(*owner, reply, "SET_LEXMAP_REQUEST", [&] {
            if (!request.has_lexmap())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_token_gate(*owner, request, trusted);
            auto journal = owner->inventory().supervisor().apply_lexmap_patch(cf_lex_map_t(request.lexmap()));
            journal->to_set_option_result(*reply.mutable_setres());
        });
        cf_send_reply(*owner, reply, "SET_LEXMAP_RESPONSE");
    }
};
