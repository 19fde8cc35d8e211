#pragma once

#include <memory>

#include "ssh/auth_method.h"
#include "ssh/signature_capable_hostkey.h"

namespace ox::ssh::userauth::client::auth_method {

extern const std::string publickey_method_name;

// "publickey" (RFC 4252 section 7): asks whether the key is acceptable, and
// on SSH_MSG_USERAUTH_PK_OK sends the request again with the key's signature.
class publickey_t : public auth_method_t {
public:
    explicit publickey_t(std::unique_ptr<signature_capable_hostkey_t> key) : key_(std::move(key)) {}

    const std::string& name() const override { return publickey_method_name; }
    void append_request_fields(delegate_t& delegate, payload_t& request) override;
    void handle_message(boost::asio::const_buffer message) override;

private:
    void handle_sign(const exception_t* error, std::string signature);
    // The fields of the signed request after the method name, without the signature.
    void append_signed_fields(payload_t& out) const;

    std::unique_ptr<signature_capable_hostkey_t> key_;
    delegate_t* delegate_ = nullptr;
};

} // namespace ox::ssh::userauth::client::auth_method
