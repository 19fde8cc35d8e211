/*
 * Runs the client side of keyboard-interactive authentication. append_request_fields keeps the
 * delegate, and handle_message parses each info request into prompts_ and passes iterators over
 * them to the prompt callback. When the callback's completion fires, respond sends the filled-in
 * responses in prompt order, or ends the attempt on an error.
 */
#include "ssh/auth_keyboard_interactive.h"

#include <utility>

#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::userauth::client::auth_method {
namespace {

const char* const context = "keyboard-interactive auth";
constexpr std::uint8_t msg_info_request = 60;
constexpr std::uint8_t msg_info_response = 61;

} // namespace

const std::string keyboard_interactive_method_name = "keyboard-interactive";

void keyboard_interactive_t::append_request_fields(delegate_t& delegate, payload_t& request)
{
    // Kept for respond, which runs later from the completion.
    delegate_ = &delegate;
    write_string(request, "");  // language tag
    write_string(request, "");  // submethods
}

void keyboard_interactive_t::handle_message(boost::asio::const_buffer message)
{
    const std::uint8_t number = read_byte(message);
    if (number != msg_info_request)
        throw unexpected_message(number, context);
    std::string name = read_string(message);
    std::string instruction = read_string(message);
    // The language tag, read only to move past it.
    read_string(message);
    const std::uint32_t count = read_uint32(message);
    prompts_t prompts;
    for (std::uint32_t i = 0; i < count; ++i) {
        prompt_t prompt;
        prompt.prompt = read_string(message);
        prompt.echo = read_boolean(message);
        prompts.push_back(std::move(prompt));
    }
    // Bytes left after the last prompt make the message malformed.
    if (!is_empty(message))
        throw invalid_message_format(context);
    // The prompts are kept in a member because the callback writes responses into them through the
    // iterators, and respond reads them after the completion.
    prompts_ = std::move(prompts);
    trace_with_prefix(trace_auth, 2, "Kbdint auth: ", "received SSH_MSG_USERAUTH_INFO_REQUEST (name=", name,
                      ", instruction=", instruction, ", ", count, " prompts)");
    ask_(std::move(name), std::move(instruction), prompts_.begin(), prompts_.end(),
         safe_wrap(completion_t([this](const boost::system::error_code& error) { respond(error); })));
}

void keyboard_interactive_t::respond(const boost::system::error_code& error)
{
    // A callback error ends the attempt with the disconnect reason by_application.
    if (error)
        return delegate_->fail(exception_t(error, static_cast<std::int32_t>(disconnect_reason_t::by_application), ""));
    trace_with_prefix(trace_auth, 2, "Kbdint auth: ", "sending SSH_MSG_USERAUTH_INFO_RESPONSE");
    payload_t response;
    write_byte(response, msg_info_response);
    write_uint32(response, static_cast<std::uint32_t>(prompts_.size()));
    for (prompt_t& prompt : prompts_) {
        write_string(response, prompt.response);
        // Each response is overwritten with zero bytes once it is copied into the payload, so the
        // answer does not stay in prompts_.
        prompt.response.assign(prompt.response.size(), '\0');
    }
    delegate_->send_method_packet(to_string(response));
}

} // namespace ox::ssh::userauth::client::auth_method
