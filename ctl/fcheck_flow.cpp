/*
 * Client of the file checker's flow protocol. open_flow stores the opened callback and sends the
 * request. The OPEN_FLOW_RESPONSE resets batch_ to an empty FLOW_DATA_NOTIFICATION; after that,
 * add_path fills it and sends it each time it reaches ten paths. close_flow sends what remains
 * before CLOSE_FLOW_REQUEST, so every path is queued ahead of the close. Each response runs its
 * waiting callback once; an alarm or an unknown tag throws.
 */
#include "ctl/fcheck_flow.h"

#include <unistd.h>

#include "common/error.h"
#include "common/log.h"
#include "ctl/fcheck_client.h"

namespace {

// A batch of paths is sent as soon as it holds this many.
const int batch_size = 10;

} // namespace

oc_fcheck_flow_t::oc_fcheck_flow_t() : cf_ipc_link_t(0x4000000) {}

oc_fcheck_flow_t::~oc_fcheck_flow_t() = default;

std::shared_ptr<oc_fcheck_flow_t> oc_fcheck_flow_t::connect(boost::asio::io_context& io,
                                                            const std::string& socket_path)
{
    return oc_start_link(std::shared_ptr<oc_fcheck_flow_t>(new oc_fcheck_flow_t), oc_connect_local(io, socket_path));
}

void oc_fcheck_flow_t::open_flow(const fc::FlowOptions& options, callback_t opened)
{
    opened_ = std::move(opened);
    fc::ClientMessage request;
    request.set_tag(fc::ClientMessage::OPEN_FLOW_REQUEST);
    request.set_origin(ox::APP_COMMAND_LINE_TOOL);
    request.set_pid(::getpid());
    *request.mutable_flow_options() = options;
    oc_fcheck_send(*this, request);
}

void oc_fcheck_flow_t::add_path(const std::string& path)
{
    batch_.add_flow_path(path);
    // Checked after every single add, so a batch never holds more than ten paths: the eleventh
    // path starts a new batch.
    if (batch_.flow_path_size() == batch_size)
        send_batch();
}

void oc_fcheck_flow_t::close_flow(callback_t closed)
{
    closed_ = std::move(closed);
    // An empty batch is not sent. For example, after 23 paths, two batches of ten have already
    // gone and this sends the last three.
    if (batch_.flow_path_size() > 0)
        send_batch();
    fc::ClientMessage request;
    request.set_tag(fc::ClientMessage::CLOSE_FLOW_REQUEST);
    oc_fcheck_send(*this, request);
}

void oc_fcheck_flow_t::close()
{
    oc_close_socket(socket().get());
}

void oc_fcheck_flow_t::send_batch()
{
    async_send_message(batch_);
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, oc_fcheck_peer + " <-- FLOW_DATA_NOTIFICATION size=" +
                                    std::to_string(batch_.flow_path_size()));
    // Cleared in place, the list would keep every path's memory for the next.
    google::protobuf::RepeatedPtrField<std::string>().Swap(batch_.mutable_flow_path());
}

void oc_fcheck_flow_t::after_write()
{
    // written_ may be unset, in which case completed writes report nothing.
    if (written_)
        written_();
}

void oc_fcheck_flow_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message = oc_fcheck_parse(stream);
    switch (message.tag()) {
        case fc::ServerMessage::OPEN_FLOW_RESPONSE:
            // The response's error is not examined: a refused flow comes back as an alarm.
            oc_fcheck_trace_received(message.tag());
            // Clear drops anything added before the flow opened. The tag is set once here and
            // survives send_batch, which swaps out only the path list.
            batch_.Clear();
            batch_.set_tag(fc::ClientMessage::FLOW_DATA_NOTIFICATION);
            return answered(opened_, message.tag());
        case fc::ServerMessage::CLOSE_FLOW_RESPONSE:
            oc_fcheck_trace_received(message.tag());
            return answered(closed_, message.tag());
        case fc::ServerMessage::FLOW_ALARM:
            oc_fcheck_trace_received(message.tag(), " " + oc_reply_status(message.has_error(), message.error()));
            // An alarm always ends the flow; one without a failure in it must not end it with success.
            if (!cf_make_exception_ptr(message.error()))
                oc_throw_peer_fault(oc_fcheck_peer, "FLOW_ALARM", ox::EC_PROTOCOL_VIOLATION);
            // An alarm that carries a real failure is thrown as that error, which ends the
            // command's event loop.
            throw cf_proto_exception_t(message.error());
        default: oc_fcheck_unexpected(message.tag());
    }
}

void oc_fcheck_flow_t::answered(callback_t& waiting, fc::ServerMessage::ServerMessageTag tag)
{
    // A response with no callback waiting, because it was never requested or has already been
    // answered, is treated as an unexpected message.
    if (!waiting)
        oc_fcheck_unexpected(tag);
    oc_take_and_call(waiting, ox::EC_UNEXPECTED_MESSAGE);
}

void oc_fcheck_flow_t::on_error(const boost::system::error_code& error)
{
    // Link errors are thrown as exceptions naming the file checker.
    oc_throw_link_error(error, oc_fcheck_peer);
}
