/*
 * Client link to the file checker's threat list. connect builds the link and starts it on a local
 * socket, and requests are queued through oc_fcheck_send. Each received frame is parsed and
 * dispatched by its tag. Threat notifications go through the signal to every connected slot, and
 * operation answers go to the one callback stored by set_op_callback. Any other tag, a frame that
 * does not parse, or a link error throws from the receive path.
 */
#include "ctl/fcheck_connector.h"

#include "common/log.h"
#include "ctl/fcheck_client.h"
#include "ctl/peer_link.h"

oc_fcheck_connector_t::oc_fcheck_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_fcheck_connector_t::~oc_fcheck_connector_t() = default;

std::shared_ptr<oc_fcheck_connector_t> oc_fcheck_connector_t::connect(boost::asio::io_context& io,
                                                                      const std::string& socket_path)
{
    // The constructor is private, so the object is built with new rather than make_shared; it must
    // be owned by a shared_ptr for self_ptr's shared_from_this to work.
    return oc_start_link(std::shared_ptr<oc_fcheck_connector_t>(new oc_fcheck_connector_t),
                         oc_connect_local(io, socket_path));
}

boost::signals2::connection oc_fcheck_connector_t::subscribe_to_threats(const threats_signal_t::slot_type& slot)
{
    fc::ClientMessage message;
    message.set_tag(fc::ClientMessage::SUBSCRIBE_TO_THREATS);
    oc_fcheck_send(*this, message);
    return threats_signal_.connect(slot);
}

void oc_fcheck_connector_t::set_op_callback(op_callback_t callback)
{
    op_callback_ = std::move(callback);
}

void oc_fcheck_connector_t::cure_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_operation(fc::ClientMessage::CURE_THREAT_REQUEST, serial, threat_id);
}

void oc_fcheck_connector_t::delete_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_operation(fc::ClientMessage::DELETE_THREAT_REQUEST, serial, threat_id);
}

void oc_fcheck_connector_t::quarantine_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_operation(fc::ClientMessage::QUARANTINE_THREAT_REQUEST, serial, threat_id);
}

void oc_fcheck_connector_t::ignore_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_operation(fc::ClientMessage::IGNORE_THREAT_REQUEST, serial, threat_id);
}

// All four threat operations share this shape: tag, serial and threat_id. The serial is not
// checked here; it comes back in the answer so the caller can match it.
void oc_fcheck_connector_t::send_operation(fc::ClientMessage::ClientMessageTag tag, std::uint32_t serial,
                                           std::uint32_t threat_id)
{
    fc::ClientMessage message;
    message.set_tag(tag);
    message.set_serial(serial);
    message.set_threat_id(threat_id);
    oc_fcheck_send(*this, message);
}

void oc_fcheck_connector_t::close()
{
    oc_close_socket(socket().get());
}

void oc_fcheck_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message = oc_fcheck_parse(stream);
    switch (message.tag()) {
        // The frame size is read from the link's read buffer only to put it in the trace.
        case fc::ServerMessage::THREATS_NOTIFICATION: return on_threats(message, read_buffer().size());
        case fc::ServerMessage::THREATS_OP_RESPONSE: return on_op_response(message);
        default: oc_fcheck_unexpected(message.tag());
    }
}

void oc_fcheck_connector_t::on_threats(const fc::ServerMessage& message, std::size_t frame_size)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        oc_fcheck_trace_received(message.tag(), " n=" + std::to_string(message.threats_size()) +
                                                    " size=" + std::to_string(frame_size));
    threats_signal_(message.threats());
}

void oc_fcheck_connector_t::on_op_response(const fc::ServerMessage& message)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        oc_fcheck_trace_received(message.tag(), ": " + oc_reply_status(message.has_error(), message.error()));
    ox::Error success;
    success.set_code(ox::EC_OK);
    // A reply without an error record counts as success: the callback gets a fresh Error with code
    // EC_OK, together with the whole message.
    op_callback_(message.serial(), message.has_error() ? message.error() : success, message);
}

void oc_fcheck_connector_t::on_error(const boost::system::error_code& error)
{
    // Link errors become exceptions, so they leave through the event loop just as a bad frame
    // does.
    oc_throw_link_error(error, oc_fcheck_peer);
}
