/*
 * Runs the client end of a session channel over a channel descriptor. The user's exec, signal,
 * pause, resume and close calls go to the descriptor. The descriptor's data, EOF, close, error and
 * requests come back as delegate calls. After a close or an error the descriptor is queued for
 * deletion on the loop, and the public methods do nothing while descriptor_ is null.
 */
#include "ssh/session.h"

#include <utility>

#include <boost/asio/post.hpp>

#include "ssh/delete_later.h"
#include "ssh/exception.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::connection::channel::client {
namespace {

const char* const context = "Session channel";

} // namespace

channel_open_request_t session_open_request(channel_params_t params)
{
    return {"session", "", params};
}

session_t::session_t(boost::asio::io_context& loop, std::unique_ptr<channel_descriptor_t> descriptor,
                     delegate_t* user, const void*, std::size_t open_size)
    : loop_(loop), descriptor_(std::move(descriptor)), user_(user)
{
    // A session channel's open confirmation carries no channel-specific part, so any extra bytes
    // are a format error.
    if (open_size != 0)
        throw invalid_message_format(context);
    descriptor_->set_delegate(this);
}

session_t::~session_t() = default;

void session_t::exec(const std::string& command)
{
    if (!descriptor_)
        return;
    payload_t data;
    write_string(data, command);
    // The request data is the command as one SSH string.
    descriptor_->send_request("exec", to_string(data), [this](bool success) { user_->handle_exec_reply(success); });
}

void session_t::signal(const std::string& name)
{
    if (!descriptor_)
        return;
    payload_t data;
    write_string(data, name);
    descriptor_->send_request("signal", to_string(data), nullptr);
}

void session_t::pause_reader()
{
    if (descriptor_)
        descriptor_->pause_reader();
}

void session_t::resume_reader()
{
    if (descriptor_)
        descriptor_->resume_reader();
}

void session_t::close()
{
    if (descriptor_)
        descriptor_->close();
}

void session_t::handle_data(const char* data, std::size_t n, std::uint32_t type)
{
    user_->handle_data(data, n, type);
}

void session_t::handle_eof()
{
    user_->handle_eof();
}

void session_t::handle_close(data_queue_t undelivered)
{
    // Called from inside the descriptor.
    util::delete_later(loop_, descriptor_);
    user_->handle_close(std::move(undelivered));
}

void session_t::handle_error(const boost::system::error_code& error, data_queue_t undelivered)
{
    // As in handle_close, deletion waits for the loop, because this call comes from inside the
    // descriptor.
    util::delete_later(loop_, descriptor_);
    user_->handle_error(error, std::move(undelivered));
}

void session_t::handle_request(const std::string& type, boost::asio::const_buffer data,
                               std::function<void(bool)> answer)
{
    // A malformed request throws here, before anything is posted, so no answer is sent for it.
    const bool success = handle_known_request(type, data);
    // The answer leaves after the user's handler has run to its end.
    boost::asio::post(loop_, safe_wrap(std::function<void()>([this, answer = std::move(answer), success] {
        // safe_wrap drops the answer if the session is gone, and this check drops it once
        // descriptor_ is null.
        if (descriptor_)
            answer(success);
    })));
}

bool session_t::handle_known_request(const std::string& type, boost::asio::const_buffer data)
{
    if (type == "exit-status") {
        const std::uint32_t status = read_uint32(data);
        if (!is_empty(data))
            throw invalid_message_format(context);
        user_->handle_exit_status(status);
        return true;
    }
    if (type == "exit-signal") {
        const std::string signal = read_string(data);
        const bool core_dumped = read_boolean(data);
        const std::string message = read_string(data);
        // The fourth field, the language tag, is read only to reach the end of the data.
        read_string(data);
        if (!is_empty(data))
            throw invalid_message_format(context);
        user_->handle_exit_signal(signal, core_dumped, message);
        return true;
    }
    // Any other request type is answered false.
    return false;
}

} // namespace ox::ssh::connection::channel::client
