#pragma once

#include <functional>
#include <string>

namespace ox::ssh {

class exception_t;

// Checks the server's signature over the exchange hash for one host-key
// algorithm and asks a trust policy about the key.
class hostkey_signature_verifier_t {
public:
    using callback_t = std::function<void(const exception_t*, bool)>;

    virtual ~hostkey_signature_verifier_t() = default;
    // Throws exception_t on a malformed blob; otherwise calls `callback` once,
    // later, from the event loop: (error, false), (nullptr, false) for an
    // untrusted key or a bad signature, (nullptr, true) for a good one.
    virtual void verify(const std::string& key_blob, const std::string& data, const std::string& signature_blob,
                        callback_t callback) = 0;
};

} // namespace ox::ssh
