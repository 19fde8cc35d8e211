/*
 * Speaks the mail service's protocol for the mail check. Each outgoing message is traced at Debug
 * level and queued on the link. Each incoming reply is parsed and handed to the delegate as a
 * verdict or an alarm. A message travels as data CHECKs under one serial, followed by a closing
 * CHECK that carries the rule set, the envelope and block_unchecked. After every finished write
 * the delegate's on_sent is called, which lets a waiting sender go on, and replies that arrive
 * with no delegate set are rejected.
 */
#include "ctl/maild_connector.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "common/log.h"

namespace {

const std::string peer = "MailD";

// Trace text is needed only when Debug lines would be written, so callers test this to skip costly
// formatting.
bool tracing()
{
    return cf_log_t::level_ <= cf_log_t::Debug;
}

md::ClientMessage message_for(md::ClientMessage::ClientMessageTag tag, std::uint32_t serial)
{
    md::ClientMessage message;
    message.set_tag(tag);
    message.set_serial(serial);
    return message;
}

// Renders the envelope for traces only, one key=value per present field, for example { from=a
// rcpt=b rcpt=c }.
std::string envelope_text(const oc_envelope_t& envelope)
{
    std::string text = "{ ";
    if (envelope.helo)
        text += "helo=" + *envelope.helo + " ";
    if (envelope.from)
        text += "from=" + *envelope.from + " ";
    for (const std::string& rcpt : envelope.rcpt)
        text += "rcpt=" + rcpt + " ";
    if (envelope.socket)
        text += "socket=" + envelope.socket->ShortDebugString() + " ";
    return text + "}";
}

} // namespace

oc_maild_connector_t::oc_maild_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_maild_connector_t::~oc_maild_connector_t() = default;

std::shared_ptr<oc_maild_connector_t> oc_maild_connector_t::connect(boost::asio::io_context& io,
                                                                    const std::string& socket_path)
{
    oc_local_socket_t socket(io);
    boost::system::error_code error;
    socket.connect(boost::asio::local::stream_protocol::endpoint(socket_path), error);
    if (error)
        throw boost::system::system_error(error, "connect");
    return oc_start_link(std::shared_ptr<oc_maild_connector_t>(new oc_maild_connector_t()), std::move(socket));
}

void oc_maild_connector_t::send(const md::ClientMessage& message, const std::string& trace)
{
    if (tracing())
        oc_trace("MailD <-- " + trace);
    async_send_message(message);
}

void oc_maild_connector_t::send_data(std::uint32_t serial, const char* data, std::uint32_t size)
{
    md::ClientMessage message = message_for(md::ClientMessage::CHECK, serial);
    message.set_data(data, size);
    send(message, "CHECK (" + std::to_string(serial) + ") data_size=" + std::to_string(size));
}

void oc_maild_connector_t::finish_check(std::uint32_t serial, const ox::RuleSet& rules,
                                        const oc_envelope_t& envelope, bool block_unchecked)
{
    md::ClientMessage message = message_for(md::ClientMessage::CHECK, serial);
    *message.mutable_rule_set() = rules;
    if (envelope.helo)
        message.set_helostring(*envelope.helo);
    if (envelope.from)
        message.set_envelope_from(*envelope.from);
    for (const std::string& rcpt : envelope.rcpt)
        message.add_envelope_rcpt(rcpt);
    if (envelope.socket)
        *message.mutable_socket() = *envelope.socket;
    message.set_block_unchecked(block_unchecked);
    // envelope_text runs only while tracing; otherwise the trace text just ends at envelope=.
    send(message, "CHECK (" + std::to_string(serial) + ") envelope=" + (tracing() ? envelope_text(envelope) : ""));
}

void oc_maild_connector_t::cancel(std::uint32_t serial)
{
    send(message_for(md::ClientMessage::CANCEL, serial), "CANCEL (" + std::to_string(serial) + ")");
}

void oc_maild_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    md::ServerMessage reply;
    if (!reply.ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT), peer);
    if (!delegate_)
        throw boost::system::system_error(cf_make_error_code(ox::EC_UNEXPECTED_MESSAGE), peer);
    // Any tag other than ALARM is taken as READY, and an ALARM without an error is a protocol
    // violation.
    if (reply.tag() == md::ServerMessage::ALARM) {
        if (!reply.has_error())
            throw boost::system::system_error(cf_make_error_code(ox::EC_PROTOCOL_VIOLATION), peer);
        if (tracing())
            oc_trace("MailD --> ALARM (" + std::to_string(reply.serial()) + ")");
        return delegate_->on_alarm(reply.serial(), reply.error());
    }
    if (tracing())
        oc_trace("MailD --> READY (" + std::to_string(reply.serial()) + ")");
    // The report is passed mutable so that the delegate can swap it out of the reply instead of
    // copying it; data is null when the reply carries no changed message.
    delegate_->on_ready(reply.serial(), reply.rule_set(), reply.has_data() ? &reply.data() : nullptr,
                        *reply.mutable_mime_scan_report());
}

void oc_maild_connector_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, peer);
}

// Runs after each finished write, so the delegate can send more once less waits unsent.
void oc_maild_connector_t::after_write()
{
    if (delegate_)
        delegate_->on_sent();
}
