#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/system/error_code.hpp>

#include "ssh/auth_method.h"
#include "ssh/safe_callback_factory.h"

namespace ox::ssh::userauth::client::auth_method {

extern const std::string keyboard_interactive_method_name;

// "keyboard-interactive" (RFC 4256): each SSH_MSG_USERAUTH_INFO_REQUEST is
// answered with what the prompt callback fills in.
class keyboard_interactive_t : public auth_method_t, public util::safe_callback_factory_t {
public:
    struct prompt_t {
        std::string prompt;
        bool echo = false;
        std::string response;
    };
    using prompts_t = std::vector<prompt_t>;
    using completion_t = std::function<void(const boost::system::error_code&)>;
    // (name, instruction, first, last, completion): fills in the responses of
    // [first, last) and then calls the completion, an error ending the attempt.
    using prompt_callback_t = std::function<void(std::string, std::string, prompts_t::iterator, prompts_t::iterator,
                                                 completion_t)>;

    explicit keyboard_interactive_t(prompt_callback_t ask) : ask_(std::move(ask)) {}

    const std::string& name() const override { return keyboard_interactive_method_name; }
    void append_request_fields(delegate_t& delegate, payload_t& request) override;
    void handle_message(boost::asio::const_buffer message) override;

private:
    void respond(const boost::system::error_code& error);

    delegate_t* delegate_ = nullptr;
    prompt_callback_t ask_;
    prompts_t prompts_;
};

} // namespace ox::ssh::userauth::client::auth_method
