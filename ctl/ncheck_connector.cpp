/*
 * Client of the checker service. connect queues HELLO, and each job then goes out as INIT,
 * DATA_CHUNK, SCAN_REQUEST, GET_DATA_REQUEST or RESET messages under its job id. Replies are
 * checked for their required fields and dispatched by job id to the delegate. ADJUST_WINDOW
 * changes a flow-control window that each sent chunk shrinks and that can_send consults. Every
 * message is traced at Debug level before it is queued.
 */
#include "ctl/ncheck_connector.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "common/log.h"
#include "common/name_escape.h"

namespace {

const std::string peer = "RedIdovo";

std::string job(std::uint32_t job_id)
{
    return "(" + std::to_string(job_id) + ")";
}

bool tracing()
{
    return cf_log_t::level_ <= cf_log_t::Debug;
}

} // namespace

oc_ncheck_connector_t::oc_ncheck_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_ncheck_connector_t::~oc_ncheck_connector_t() = default;

std::shared_ptr<oc_ncheck_connector_t> oc_ncheck_connector_t::connect(boost::asio::io_context& io,
                                                                      const std::string& socket_path,
                                                                      bool flow_control)
{
    auto connector = oc_start_link(std::shared_ptr<oc_ncheck_connector_t>(new oc_ncheck_connector_t()),
                                   oc_connect_local(io, socket_path));
    // HELLO is queued before the connector is returned, so it precedes every job message.
    connector->send_hello(flow_control);
    return connector;
}

void oc_ncheck_connector_t::send(const nc::ClientMessage& message, const std::string& trace)
{
    if (tracing())
        oc_trace("RedIdovo <-- " + trace);
    async_send_message(message);
}

nc::ClientMessage oc_ncheck_connector_t::job_message(nc::ClientMessage::ClientMessageTag tag,
                                                     std::uint32_t job_id) const
{
    nc::ClientMessage message;
    message.set_tag(tag);
    message.set_job_id(job_id);
    return message;
}

void oc_ncheck_connector_t::send_hello(bool flow_control)
{
    nc::ClientMessage message;
    message.set_tag(nc::ClientMessage::HELLO);
    message.set_origin(ox::APP_COMMAND_LINE_TOOL);
    message.set_origin_pid(static_cast<std::uint32_t>(::getpid()));
    message.set_flow_control(flow_control);
    send(message, std::string("HELLO flow_control=") + (flow_control ? "1" : "0"));
}

std::uint32_t oc_ncheck_connector_t::init_job()
{
    // Job ids come from a running counter, one per INIT.
    std::uint32_t job_id = next_job_id_++;
    send(job_message(nc::ClientMessage::INIT, job_id), "INIT " + job(job_id));
    return job_id;
}

void oc_ncheck_connector_t::send_chunk(std::uint32_t job_id, const char* data, std::uint32_t size)
{
    nc::ClientMessage message = job_message(nc::ClientMessage::DATA_CHUNK, job_id);
    message.set_data(data, size);
    // The window falls by the chunk's size and may go negative, clamped at the int32 minimum: a
    // window of 10 after a 50-byte chunk becomes -40.
    window_ = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t(window_) - size,
                                                               std::numeric_limits<std::int32_t>::min()));
    send(message, "DATA_CHUNK " + job(job_id) + " size=" + std::to_string(size));
}

void oc_ncheck_connector_t::request_scan(std::uint32_t job_id)
{
    nc::ClientMessage message = job_message(nc::ClientMessage::SCAN_REQUEST, job_id);
    *message.mutable_scan_options() = scan_options_;
    send(message, "SCAN_REQUEST " + job(job_id));
}

void oc_ncheck_connector_t::request_data(std::uint32_t job_id)
{
    send(job_message(nc::ClientMessage::GET_DATA_REQUEST, job_id), "GET_DATA_REQUEST " + job(job_id));
}

void oc_ncheck_connector_t::reset_job(std::uint32_t job_id)
{
    nc::ClientMessage message = job_message(nc::ClientMessage::RESET, job_id);
    // RESET names the origin, as HELLO does.
    message.set_origin(ox::APP_COMMAND_LINE_TOOL);
    send(message, "RESET " + job(job_id));
}

bool oc_ncheck_connector_t::can_send(std::uint32_t size) const
{
    // The test is strictly less: with a window of 100, a 99-byte chunk may go but a 100-byte one
    // may not, and a window of zero or below blocks every chunk.
    return window_ > 0 && size < static_cast<std::uint32_t>(window_);
}

void oc_ncheck_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    oc_receive_reply<nc::ServerMessage>(stream, peer, [this](const nc::ServerMessage& reply) { dispatch(reply); });
}

void oc_ncheck_connector_t::dispatch(const nc::ServerMessage& reply)
{
    using reply_t = nc::ServerMessage;
    // Window changes are handled before the delegate check, so they apply even with no delegate
    // set.
    if (reply.tag() == reply_t::ADJUST_WINDOW)
        return adjust_window(reply);
    if (!delegate_)
        throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
    // Every other reply must name a job, and each case then requires the field it hands on.
    oc_require(reply.has_job_id());
    std::uint32_t id = reply.job_id();
    switch (reply.tag()) {
        case reply_t::SCAN_RESPONSE:
            oc_require(reply.has_scan_report());
            if (tracing())
                oc_trace("RedIdovo --> SCAN_RESPONSE " + job(id));
            return delegate_->on_scan_response(id, reply.scan_report());
        case reply_t::GET_DATA_RESPONSE:
            oc_require(reply.has_data_size());
            if (tracing())
                oc_trace("RedIdovo --> GET_DATA_RESPONSE " + job(id) + " size=" + std::to_string(reply.data_size()));
            return delegate_->on_data_size(id, reply.data_size());
        case reply_t::DATA_CHUNK:
            oc_require(reply.has_data());
            if (tracing())
                oc_trace("RedIdovo --> DATA_CHUNK " + job(id) + " size=" + std::to_string(reply.data().size()));
            return delegate_->on_data_chunk(id, reply.data());
        case reply_t::ALARM:
            oc_require(reply.has_error());
            // The error text is escaped before tracing because it comes from the service.
            if (tracing())
                oc_trace("RedIdovo --> ALARM " + job(id) + " " + cf_escape_name(cf_error_text(reply.error())));
            return delegate_->on_alarm(id, reply.error());
        case reply_t::ADJUST_WINDOW: break;
    }
}

void oc_ncheck_connector_t::adjust_window(const nc::ServerMessage& reply)
{
    if (!reply.has_window_change())
        throw boost::system::system_error(cf_make_error_code(ox::EC_PROTOCOL_VIOLATION));
    // The checker may also take back part of its grant; the window stays in range.
    std::int64_t window = std::int64_t(window_) + reply.window_change();
    // Example: a window of 2147483000 plus a change of 1000 clamps to 2147483647.
    window_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(window, std::numeric_limits<std::int32_t>::min(),
                                                                 std::numeric_limits<std::int32_t>::max()));
    if (tracing())
        oc_trace("RedIdovo --> ADJUST_WINDOW " + std::to_string(reply.window_change()) + " -> " +
                 std::to_string(window_));
    // The delegate hears of every change, so it can send again after a grant.
    if (delegate_)
        delegate_->on_window_changed();
}

void oc_ncheck_connector_t::after_write()
{
    // room_ runs after a write only when the link is not congested.
    if (!congested())
        room_();
}

void oc_ncheck_connector_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, peer);
}
