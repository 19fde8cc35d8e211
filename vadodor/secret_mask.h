#pragma once
// Secrets in what untrusted clients read: a public client that is not root and
// shows no granted token sees passwords, pass phrases and keys, and the lines
// that rules took from list files, as "***".

#include <string>

namespace google::protobuf {
class Message;
}

// Replaces the text of every secret field in the message, at any depth, by
// "***"; a secret that is a message has each of its text fields replaced. The
// list of a rule condition read from a list file is such a secret.
void cf_mask_secrets(google::protobuf::Message& message);

// The right of a request to read secrets, kept by a subscription and asked
// again at every notification: a token revoked since the subscription no
// longer shows them.
class cf_secret_right_t {
public:
    cf_secret_right_t() = default;
    template <typename Request>
    cf_secret_right_t(const Request& request, bool trusted)
        : has_token_(request.has_token()), token_(request.token()), trusted_(trusted)
    {
    }

    // True when the request is trusted (a present token decides, as long as
    // the store holds it) or the peer runs as root. Owners supply
    // `privileged_peer`.
    template <typename Owner>
    bool holds(const Owner& owner) const
    {
        const bool trusted = has_token_ ? owner.inventory().token_store().has_token(token_) : trusted_;
        return trusted || owner.privileged_peer();
    }

private:
    bool has_token_ = false;
    std::string token_;
    bool trusted_ = false;
};

// True when the request may read secrets now.
template <typename Owner, typename Request>
bool cf_shows_secrets(const Owner& owner, const Request& request, bool trusted)
{
    return cf_secret_right_t(request, trusted).holds(owner);
}
