/*
 * Implements the tool's client of the daemon's admin socket. Each request method stores its
 * callback in a member slot of its own kind, then sends a tagged Admin2VadodorMessage. When the
 * matching response tag arrives, dispatch hands that slot to oc_take_and_call. Each request kind
 * has a single slot, so a second request of the same kind made before its reply replaces the first
 * callback. App-info notifications are not replies and go to a signal instead, while unknown tags
 * and link errors are thrown as faults naming the peer.
 */
#include "ctl/admin_connector.h"

#include <unistd.h>

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"

namespace {

using request_t = ox::Admin2VadodorMessage;
using reply_t = ox::Vadodor2AdminMessage;

// The peer name used in trace lines and in link error reports.
const std::string peer = "VadodoR";

// Shared by set_lexmap and set_lexmap_size, so the measured size is that of the message actually
// sent.
request_t set_lexmap_request(const ox::LexMap& lexmap)
{
    request_t message;
    message.set_tag(request_t::SET_LEXMAP_REQUEST);
    *message.mutable_lexmap() = lexmap;
    return message;
}

} // namespace

oc_admin_connector_t::oc_admin_connector_t() : cf_ipc_link_t(frame_limit) {}

oc_admin_connector_t::~oc_admin_connector_t() = default;

std::shared_ptr<oc_admin_connector_t> oc_admin_connector_t::connect(boost::asio::io_context& io)
{
    std::string path = oc_env_defaults_t().admin_socket();
    // The socket path comes from the environment defaults; the connected socket is then wrapped by
    // create.
    return create(oc_connect_vadodor(io, "admin", path));
}

std::shared_ptr<oc_admin_connector_t> oc_admin_connector_t::create(oc_local_socket_t&& socket)
{
    // The constructor is private, so create must build the object with new (make_shared cannot
    // reach it) before oc_start_link begins reading.
    return oc_start_link(std::shared_ptr<oc_admin_connector_t>(new oc_admin_connector_t), std::move(socket));
}

void oc_admin_connector_t::send(const request_t& message)
{
    // The trace is written only after the send call returns, so a send that throws (such as an
    // oversized frame) leaves no trace line.
    async_send_message(message);
    // The level is checked first so that the trace string is built only when it will be shown.
    if (cf_log_t::level_ <= cf_log_t::Debug)
        oc_trace(peer + " <-- " + request_t::MessageTag_Name(message.tag()));
}

void oc_admin_connector_t::send_simple(request_t::MessageTag tag)
{
    request_t message;
    message.set_tag(tag);
    send(message);
}

void oc_admin_connector_t::connect_to_hq(const ox::HQConnection& hq, result_callback_t callback)
{
    // The callback is stored before the request is sent, so it is in place when dispatch sees the
    // response.
    connect_hq_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::CONNECT_TO_HQ_REQUEST);
    *message.mutable_hq_data() = hq;
    send(message);
}

void oc_admin_connector_t::disconnect_from_hq(result_callback_t callback)
{
    disconnect_hq_ = std::move(callback);
    send_simple(request_t::DISCONNECT_FROM_HQ_REQUEST);
}

void oc_admin_connector_t::get_lexmap(const oc_lexmap_query_t& query, lexmap_callback_t callback,
                                      oc_refusal_callback_t refused)
{
    lexmap_ = std::move(callback);
    lexmap_refused_ = std::move(refused);
    request_t message;
    message.set_tag(request_t::GET_LEXMAP_REQUEST);
    // The query fills in which option-value trees the request asks for.
    query.fill(message);
    send(message);
}

void oc_admin_connector_t::set_lexmap(const ox::LexMap& lexmap, setres_callback_t callback)
{
    setres_ = std::move(callback);
    send(set_lexmap_request(lexmap));
}

std::size_t oc_admin_connector_t::set_lexmap_size(const ox::LexMap& lexmap)
{
    return set_lexmap_request(lexmap).ByteSizeLong();
}

void oc_admin_connector_t::get_token(token_callback_t callback)
{
    token_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::GET_TOKEN_REQUEST);
    // The token request names the command-line tool as its origin and carries this process's id.
    message.set_origin(ox::APP_COMMAND_LINE_TOOL);
    message.set_pid(::getpid());
    send(message);
}

void oc_admin_connector_t::rollback_update(rollback_callback_t callback)
{
    rollback_ = std::move(callback);
    send_simple(request_t::ROLLBACK_UPDATE_REQUEST);
}

void oc_admin_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    oc_receive_reply<reply_t>(stream, peer, [this](const reply_t& reply) { dispatch(reply); });
}

void oc_admin_connector_t::dispatch(const reply_t& reply)
{
    if (cf_log_t::level_ <= cf_log_t::Debug) {
        // Lexmap responses and notifications are traced without a status; every other reply
        // appends its error status.
        bool bare = reply.tag() == reply_t::GET_LEXMAP_RESPONSE || reply.tag() == reply_t::APPINFO_NOTIFICATION;
        std::string status = bare ? "" : " " + oc_reply_status(reply.has_error(), reply.error());
        oc_trace(peer + " --> " + reply_t::MessageTag_Name(reply.tag()) + status);
    }
    const auto none_waiting = ox::EC_UNEXPECTED_MESSAGE;
    switch (reply.tag()) {
        case reply_t::CONNECT_TO_HQ_RESPONSE:
            return oc_take_and_call(connect_hq_, none_waiting, cf_make_exception_ptr(reply.error()));
        case reply_t::DISCONNECT_FROM_HQ_RESPONSE:
            return oc_take_and_call(disconnect_hq_, none_waiting, cf_make_exception_ptr(reply.error()));
        case reply_t::GET_LEXMAP_RESPONSE:
            // When oc_take_refusal reports that it handled the reply, it has gone to the refusal
            // path and nothing further happens here.
            if (oc_take_refusal(reply, lexmap_, lexmap_refused_))
                return;
            return oc_take_and_call(lexmap_, none_waiting, cf_lex_map_t(reply.active_map()),
                                    cf_lex_map_t(reply.hardcoded_map()), cf_lex_map_t(reply.master_map()));
        case reply_t::SET_LEXMAP_RESPONSE:
            // These three cases check the error first and then require the payload field, so a
            // success reply without its field is rejected by oc_require before the callback runs.
            oc_throw_reply_error(reply);
            oc_require(reply.has_setres());
            return oc_take_and_call(setres_, none_waiting, reply.setres());
        case reply_t::GET_TOKEN_RESPONSE:
            oc_throw_reply_error(reply);
            oc_require(reply.has_token());
            return oc_take_and_call(token_, none_waiting, reply.token());
        case reply_t::ROLLBACK_UPDATE_RESPONSE:
            oc_throw_reply_error(reply);
            oc_require(reply.has_timestamp());
            // The wire timestamp is converted to time_t for the callback.
            return oc_take_and_call(rollback_, none_waiting, static_cast<std::time_t>(reply.timestamp()));
        // Notifications go to every connected slot and need no pending request.
        case reply_t::APPINFO_NOTIFICATION: appinfo_signal_(reply.appinfo()); return;
        default: throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
    }
}

void oc_admin_connector_t::on_error(const boost::system::error_code& error)
{
    // Every link error is converted and thrown with the peer's name attached.
    oc_throw_link_error(error, peer);
}
