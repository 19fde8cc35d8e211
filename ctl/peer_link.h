#pragma once
// What the tool's connectors share: the synchronous connect, the mapping of a
// broken link to an exception, and the protocol faults that end a command.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <google/protobuf/io/zero_copy_stream.h>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/exception.h"
#include "error.pb.h"

using oc_local_socket_t = boost::asio::local::stream_protocol::socket;

// A socket on `io` connected to the Unix socket `path`. Throws
// boost::filesystem::filesystem_error "connect" with the path.
oc_local_socket_t oc_connect_local(boost::asio::io_context& io, const std::string& path);

// Throws the link failure `error` of the peer `peer` as a system_error whose text
// is the peer's name; the end of the stream becomes EC_LINK_DISCONNECTED.
[[noreturn]] void oc_throw_link_error(const boost::system::error_code& error, const std::string& peer);

// A reply that breaks the protocol (EC_PROTOCOL_VIOLATION) or is not expected
// (EC_UNEXPECTED_MESSAGE); the connector logs it with the tag and throws the bare code.
struct oc_peer_fault_t {
    ox::ErrorCode code;
};

// Logs "<peer>: <tag>: <code's text>" at Error and throws the bare code.
[[noreturn]] void oc_throw_peer_fault(const std::string& peer, const std::string& tag, ox::ErrorCode code);

// Hands `reply` to `dispatch` when it was `parsed`, else throws
// EC_BAD_MESSAGE_FORMAT with the peer's name; an oc_peer_fault_t out of
// `dispatch` is logged with the reply's tag and thrown as its bare code.
template <typename Reply, typename Dispatch>
void oc_deliver_reply(bool parsed, Reply& reply, const std::string& peer, Dispatch dispatch)
{
    if (!parsed)
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT), peer);
    try {
        dispatch(reply);
    } catch (const oc_peer_fault_t& fault) {
        oc_throw_peer_fault(peer, cf_enum_lex(reply.tag()), fault.code);
    }
}

// Parses a `Reply` from `stream` and delivers it as oc_deliver_reply does.
template <typename Reply, typename Dispatch>
void oc_receive_reply(google::protobuf::io::ZeroCopyInputStream* stream, const std::string& peer, Dispatch dispatch)
{
    Reply reply;
    oc_deliver_reply(reply.ParseFromZeroCopyStream(stream), reply, peer, dispatch);
}

// Logs "<peer>: unexpected <tag> received" at Error and throws the bare code.
[[noreturn]] void oc_throw_unexpected(const std::string& peer, const std::string& tag, ox::ErrorCode code);

// The explicit connection of a command: logs "Use <name> socket <path>" at
// Debug and connects a socket on `io`. On failure logs the failure's text with
// the quoted path and then `failure_text` at Error, and throws the bare
// ox::ErrorCode of the failure (23 for a missing socket file).
oc_local_socket_t oc_connect_explicit(boost::asio::io_context& io, const std::string& name, const std::string& path,
                                      const std::string& failure_text);
// The failure branch of oc_connect_explicit, for a failure before connecting.
[[noreturn]] void oc_fail_connect(const std::exception& failure, const std::string& path,
                                  const std::string& failure_text);

// Takes the callback waiting in `waiting` out (leaving it empty) and calls it;
// with none waiting throws oc_peer_fault_t `none_waiting`.
template <typename Callback, typename... Args>
void oc_take_and_call(Callback& waiting, ox::ErrorCode none_waiting, Args&&... args)
{
    if (!waiting)
        throw oc_peer_fault_t{none_waiting};
    Callback callback = std::move(waiting);
    waiting = nullptr;
    callback(std::forward<Args>(args)...);
}

// The trace status of a reply: "OK" without an error, else the error's text
// (the peer's), escaped.
std::string oc_reply_status(bool has_error, const ox::Error& error);

// Writes `text` at Debug; callers that format a trace test cf_log_t::level_ first.
void oc_trace(const std::string& text);

// Closes `socket` when there is one; pending operations end quietly.
// Throws system_error "close".
void oc_close_socket(oc_local_socket_t* socket);

// Logs "Use <name> socket <quoted path>" at Debug.
void oc_log_use_socket(const std::string& name, const std::string& path);

// Logs "Use VadodoR <kind> socket <path>" at Debug and connects as oc_connect_local.
oc_local_socket_t oc_connect_vadodor(boost::asio::io_context& io, const std::string& kind, const std::string& path);

// Gives the new `link` its connected socket, starts its reading and returns it.
template <typename Link> std::shared_ptr<Link> oc_start_link(std::shared_ptr<Link> link, oc_local_socket_t&& socket)
{
    link->attach(std::make_shared<oc_local_socket_t>(std::move(socket)));
    link->async_read_len();
    return link;
}

// A reply that carries `error` throws it as a cf_proto_exception_t.
template <typename Reply> void oc_throw_reply_error(const Reply& reply)
{
    if (reply.has_error())
        throw cf_proto_exception_t(reply.error());
}

// What a request may be given to handle the daemon's refusal itself (an answer
// too large to send, for one), where the command can go on without the answer.
using oc_refusal_callback_t = std::function<void(const cf_proto_exception_t& refusal)>;

// Takes `refused` out, left empty. A reply that carries an error also empties
// `waiting` and hands the error to what `refused` held, or throws it as
// oc_throw_reply_error does when it held nothing; returns whether the reply
// carried one.
template <typename Reply, typename Callback>
bool oc_take_refusal(const Reply& reply, Callback& waiting, oc_refusal_callback_t& refused)
{
    oc_refusal_callback_t handler = std::exchange(refused, nullptr);
    if (!reply.has_error())
        return false;
    waiting = nullptr;
    if (!handler)
        oc_throw_reply_error(reply);
    handler(cf_proto_exception_t(reply.error()));
    return true;
}

// A required part of a reply that is missing is a protocol violation.
inline void oc_require(bool present)
{
    if (!present)
        throw oc_peer_fault_t{ox::EC_PROTOCOL_VIOLATION};
}
