#pragma once

#include "ssh/auth_method.h"

namespace ox::ssh::userauth::client::auth_method {

extern const std::string none_method_name;

// "none": asks whether the user may log in without anything, and which
// methods the server takes.
class none_t : public auth_method_t {
public:
    const std::string& name() const override { return none_method_name; }
    void append_request_fields(delegate_t&, payload_t&) override {}
    // Always throws "none auth: Unexpected message".
    void handle_message(boost::asio::const_buffer message) override;
};

} // namespace ox::ssh::userauth::client::auth_method
