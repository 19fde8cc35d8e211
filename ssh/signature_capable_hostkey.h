#pragma once

#include <functional>
#include <string>

namespace ox::ssh {

class exception_t;

// A private key the client signs with, with its SSH name and public key blob.
class signature_capable_hostkey_t {
public:
    using callback_t = std::function<void(const exception_t*, std::string)>;

    virtual ~signature_capable_hostkey_t() = default;
    // "ssh-rsa" or "ssh-dss".
    virtual const std::string& name() const = 0;
    // The public key blob (RFC 4253 section 6.6).
    virtual const std::string& public_key_blob() const = 0;
    // Signs SHA-1 of `data`; `callback` gets (nullptr, signature blob) later,
    // from the event loop, unless this key is gone by then. OpenSSL failures
    // are thrown from here.
    virtual void sign(const std::string& data, callback_t callback) = 0;
};

} // namespace ox::ssh
