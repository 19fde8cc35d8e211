#pragma once
// Secrets in what untrusted clients read: a public client that is not root and
// shows no granted token sees passwords, pass phrases and keys as "***".

namespace google::protobuf {
class Message;
}

// Replaces the text of every secret field in the message, at any depth, by
// "***"; a secret that is a message has each of its text fields replaced.
void cf_mask_secrets(google::protobuf::Message& message);

// True when the request may read secrets: it is trusted (a present token
// decides) or the peer runs as root. Owners supply `privileged_peer`.
template <typename Owner, typename Request>
bool cf_shows_secrets(const Owner& owner, const Request& request, bool trusted)
{
    return cf_is_trusted(owner, request, trusted) || owner.privileged_peer();
}
