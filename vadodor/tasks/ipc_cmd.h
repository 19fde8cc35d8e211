#pragma once
// The base of every command that answers a peer's request, and the rules that
// all commands share: the token gate, replies with their trace lines, failures
// that are answered and failures that end the link, replies sent later from
// callbacks.
//
// An owner (a connection or a task) supplies to its commands:
//   in_message_t, out_message_t  the two messages of its pair;
//   name()                        its log name ("Public 0x1", "ScanEngine-42");
//   debug_ipc()                   true when trace lines are wanted;
//   inventory()                   the daemon's parts;
//   shared()                      a shared pointer to itself;
//   is_open(), async_send_message() of its link;
//   sent_stand_in()               sends a message's stand-in when the message
//                                 of a given size may not go;
//   halt()                        closes its link after a failure.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "vadodor/inventory.h"
#include "vadodor/token_store.h"

namespace google::protobuf {
class Message;
}

template <typename Owner>
class cf_ipc_cmd_t {
public:
    using in_t = typename Owner::in_message_t;
    using out_t = typename Owner::out_message_t;

    virtual ~cf_ipc_cmd_t() = default;

    // Handles one request that `owner` received; `trusted` is the owner's flag.
    // Sends at most one reply. An exception that leaves it ends the owner's link
    // unanswered.
    virtual void operator()(Owner* owner, const in_t& request, bool trusted) = 0;
};

// A system error in the "ox.Error" category whose text is `context`, ": " and
// the code's text (the code's text alone without context).
[[noreturn]] void cf_throw_ipc_error(ox::ErrorCode code, const std::string& context = {});

// Logs `text` after the owner's name at Debug when the owner traces its link.
template <typename Owner>
void cf_ipc_trace(const Owner& owner, std::string_view text)
{
    if (owner.debug_ipc())
        cf_log(cf_log_t::Debug, owner.name() + ": " + std::string(text));
}

// The trust of a request: the token store's verdict when `token` is present
// (whatever it holds), else the owner's flag.
template <typename Owner, typename Request>
bool cf_is_trusted(const Owner& owner, const Request& request, bool trusted)
{
    if (request.has_token())
        return owner.inventory().token_store().has_token(request.token());
    return trusted;
}

// Throws system error EC_PERMISSION_DENIED unless the request is trusted.
template <typename Owner, typename Request>
void cf_token_gate(const Owner& owner, const Request& request, bool trusted)
{
    if (!cf_is_trusted(owner, request, trusted))
        cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
}

// "OK" for a reply without `error`, else the error's text.
template <typename Out>
std::string cf_reply_status(const Out& reply)
{
    return reply.has_error() ? cf_error_text(reply.error()) : std::string("OK");
}

// Runs the operation of an answered command. An exception is logged (Debug,
// when tracing) as the request's name and its text, and fills `error`.
template <typename Owner, typename Out, typename Operation>
void cf_answer(const Owner& owner, Out& reply, std::string_view request_name, Operation&& operation)
{
    try {
        std::forward<Operation>(operation)();
    } catch (const std::exception& error) {
        cf_ipc_trace(owner, std::string(request_name) + ": " + cf_what(error));
        cf_set_error(*reply.mutable_error(), error);
    }
}

// Sends the reply; with a name, first traces "<-- " name, " " and the status.
template <typename Owner, typename Out>
void cf_send_reply(Owner& owner, const Out& reply, std::string_view traced_name = {})
{
    if (!traced_name.empty())
        cf_ipc_trace(owner, "<-- " + std::string(traced_name) + " " + cf_reply_status(reply));
    owner.async_send_message(reply);
}

// Sends `message` once `build` has completed it into what takes `size` bytes
// serialized, unless the owner sends its stand-in instead: a message that
// would be refused is never built, so that asking for it again and again
// costs the daemon next to nothing.
template <typename Owner, typename Build>
void cf_send_built(Owner& owner, const google::protobuf::Message& message, std::size_t size, Build&& build)
{
    if (owner.sent_stand_in(message, size))
        return;
    std::forward<Build>(build)();
    owner.async_send_message(message);
}

// Wraps a late reply: the result keeps the owner alive until it runs and calls
// `reply(owner, args...)` only while the owner's link is open.
template <typename Owner, typename Reply>
auto cf_reply_callback(Owner& owner, Reply reply)
{
    return [self = owner.shared(), reply = std::move(reply)](auto&&... args) mutable {
        if (self->is_open())
            reply(*self, std::forward<decltype(args)>(args)...);
    };
}

// Runs a notification from a hub's or store's signal. A failure must not reach
// the part that emitted: it is logged at Error, through the repeat log of an
// owner that serves peers, and the owner's link closes.
template <typename Owner, typename Notify>
void cf_notify_or_halt(Owner& owner, Notify&& notify)
{
    try {
        std::forward<Notify>(notify)();
    } catch (const std::exception& error) {
        const std::string line = owner.name() + ": " + cf_what(error);
        if constexpr (requires { owner.peer_uid(); })
            owner.log_repeated(cf_log_t::Error, line, "notifications failed");
        else if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, line);
        owner.halt();
    }
}
