#pragma once

#include "ssh/auth_method.h"

namespace ox::ssh::userauth::client::auth_method {

extern const std::string password_method_name;

// "password" (RFC 4252 section 8): the password goes in the clear inside the
// encrypted transport. A request to change it ends the attempt.
class password_t : public auth_method_t {
public:
    explicit password_t(std::string password) : password_(std::move(password)) {}
    // Wipes the password.
    ~password_t() override;

    const std::string& name() const override { return password_method_name; }
    void append_request_fields(delegate_t& delegate, payload_t& request) override;
    void handle_message(boost::asio::const_buffer message) override;

private:
    std::string password_;
    delegate_t* delegate_ = nullptr;
};

} // namespace ox::ssh::userauth::client::auth_method
