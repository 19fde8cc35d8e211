#pragma once
// GET_MY_TOKEN_REQUEST of a component (ClamD, SMBWarden): a token standing for
// the component's process. Each new token revokes the one before, and the last
// one is revoked with its owner, so a component holds at most one.

#include <string>
#include <utility>

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/token_store.h"

class cf_component_token_t {
public:
    cf_component_token_t() = default;
    cf_component_token_t(const cf_component_token_t&) = delete;
    cf_component_token_t& operator=(const cf_component_token_t&) = delete;
    ~cf_component_token_t() { revoke(); }

    // Replies GET_MY_TOKEN_RESPONSE with a new token, or with the store's failure.
    template <typename Owner>
    void answer(Owner& owner)
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::GET_MY_TOKEN_RESPONSE);
        cf_answer(owner, reply, "GET_MY_TOKEN_REQUEST", [&] {
            revoke();
            token_ = owner.inventory().token_store().grant_component_token(owner.app(), owner.pid());
            reply.set_token(token_);
        });
        cf_send_reply(owner, reply);
    }

private:
    void revoke()
    {
        if (!token_.empty())
            cf_token_store_t::revoke_token(std::exchange(token_, {}));
    }

    std::string token_;
};
