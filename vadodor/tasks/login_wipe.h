#pragma once
// What a received login leaves behind: the owner of a link that accepts
// AUTH_REQUEST calls this once the message has been handled, so that the
// password stays nowhere but in the authenticator's copy (wiped in turn once
// PAM is done with it).

#include "common/secret_wipe.h"

template <typename Message>
void cf_wipe_login(Message& message)
{
    if constexpr (requires { message.mutable_auth(); }) {
        if (!message.has_auth())
            return;
        cf_wipe(*message.mutable_auth()->mutable_password());
        // The parser copies the end of a frame aside.
        cf_wipe_stack();
    }
}
