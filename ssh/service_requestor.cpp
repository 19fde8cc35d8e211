/*
 * Runs one SSH service request over a transport layer. It sends SERVICE_REQUEST, asks the layer
 * for one packet and checks that the packet is a SERVICE_ACCEPT for the same name. It then hands
 * the layer back through the callback. From start onward this object is the layer's delegate, so
 * the reply or an error reaches on_packet or on_error.
 */
#include "ssh/service_requestor.h"

#include <utility>

#include "ssh/exception.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::transport {
namespace {

const char* const context = "Service request";
constexpr std::uint8_t msg_service_request = 5;
constexpr std::uint8_t msg_service_accept = 6;

} // namespace

void service_requestor_t::start(std::unique_ptr<transport_layer_t> layer, std::string service, callback_t callback)
{
    callback_ = std::move(callback);
    service_ = std::move(service);
    layer_ = std::move(layer);
    layer_->set_delegate(this);
    payload_t payload;
    write_byte(payload, msg_service_request);
    write_string(payload, service_);
    layer_->send(to_string(payload));
    // Only one packet is requested, because the accept is the only message this object handles.
    layer_->request_packet();
}

void service_requestor_t::on_packet(const unsigned char* data, std::size_t n)
{
    boost::asio::const_buffer payload(data, n);
    const std::uint8_t message = read_byte(payload);
    if (message != msg_service_accept)
        throw unexpected_message(message, context);
    const std::string service = read_string(payload);
    if (service != service_)
        throw protocol_error("Invalid service: " + service, context);
    if (!is_empty(payload))
        throw invalid_message_format(context);
    // Clearing the callback before calling it makes a later on_error do nothing, and the layer
    // leaves with the result.
    std::exchange(callback_, nullptr)(boost::system::error_code(), std::move(layer_));
}

void service_requestor_t::on_error(const boost::system::error_code& error)
{
    if (callback_)
        std::exchange(callback_, nullptr)(error, nullptr);
}

} // namespace ox::ssh::transport
