#pragma once
// GET_TOKEN_REQUEST of the admin socket: a token, without a password, for a
// process of the control tool or of the Linux GUI. The tokens live until the
// connection that asked for them ends.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/issued_tokens.h"

template <typename Owner>
class cf_get_token_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool trusted) override
    {
        out_t reply;
        reply.set_tag(out_t::GET_TOKEN_RESPONSE);
        cf_answer(*owner, reply, "GET_TOKEN_REQUEST", [&] {
            check(*owner, request, trusted);
            reply.set_token(tokens_.add(owner->inventory().token_store().grant_component_token(
                request.origin(), static_cast<int>(request.pid()))));
        });
        cf_send_reply(*owner, reply);
    }

private:
    static void check(const Owner& owner, const in_t& request, bool trusted)
    {
        if (!request.has_origin() || !request.has_pid())
            cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
        if (!trusted)
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
        if (request.origin() != ox::APP_COMMAND_LINE_TOOL && request.origin() != ox::APP_LINUX_GUI)
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
        if (request.pid() == 0)
            cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
        // A client that is not root asks for its own process only.
        if (!owner.privileged_peer() && static_cast<pid_t>(request.pid()) != owner.peer_pid())
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
    }

    cf_issued_tokens_t tokens_;
};
