/*
 * Serves the command-line tool as a client of the daemon's public socket. Each request method
 * first stores its callback in a member slot, then builds a Public2VadodorMessage and sends it,
 * tracing it when logging is at Debug. Replies enter through message_received, which parses them
 * with the three option trees kept apart. dispatch then routes each tag to the slot of its kind
 * after checking the reply's error and required fields. Notifications fire the signals that the
 * subscribe_to_ templates connect.
 */
#include "ctl/public_connector.h"

#include <unistd.h>

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"
#include "ctl/wire_reply.h"
#include "generic_appinfo.pb.h"

namespace {

using request_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

// Names the daemon in every trace line, as in "VadodoR <-- GET_SE_REQUEST", and is handed to
// oc_deliver_reply and oc_throw_link_error.
const std::string peer = "VadodoR";

// True when the log level is Debug or lower; requests and replies are traced only then.
bool tracing()
{
    return cf_log_t::level_ <= cf_log_t::Debug;
}

} // namespace

oc_public_connector_t::oc_public_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_public_connector_t::~oc_public_connector_t() = default;

std::shared_ptr<oc_public_connector_t> oc_public_connector_t::connect(boost::asio::io_context& io)
{
    std::string path = oc_env_defaults_t().public_socket();
    return create(oc_connect_vadodor(io, "public", path));
}

// The constructor is private, so make_shared could not reach it and the object is made with new;
// oc_start_link then joins it to the socket.
std::shared_ptr<oc_public_connector_t> oc_public_connector_t::create(oc_local_socket_t&& socket)
{
    return oc_start_link(std::shared_ptr<oc_public_connector_t>(new oc_public_connector_t), std::move(socket));
}

void oc_public_connector_t::close()
{
    oc_close_socket(socket().get());
}

void oc_public_connector_t::send(const request_t& message, const std::string& trace)
{
    async_send_message(message);
    if (tracing())
        oc_trace(trace);
}

// For requests that carry only a tag; the trace uses the tag's protobuf name, e.g.
// GET_NCHECK_REQUEST gives "VadodoR <-- GET_NCHECK_REQUEST".
void oc_public_connector_t::send_simple(request_t::MessageTag tag)
{
    request_t message;
    message.set_tag(tag);
    send(message, peer + " <-- " + request_t::MessageTag_Name(tag));
}

void oc_public_connector_t::get_se(path_callback_t callback)
{
    // The slot is filled before sending, since the reply can find its callback only there; a
    // second call before the reply overwrites the first callback, which is then never called.
    se_ = std::move(callback);
    send_simple(request_t::GET_SE_REQUEST);
}

void oc_public_connector_t::get_fcheck(path_callback_t callback)
{
    fcheck_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::GET_FCHECK_REQUEST);
    // The real uid goes in the request and is compared again with the uid echoed in the reply, in
    // dispatch.
    message.set_uid(::getuid());
    send(message, peer + " <-- GET_FCHECK_REQUEST uid=" + std::to_string(::getuid()));
}

void oc_public_connector_t::get_ncheck(path_callback_t callback)
{
    ncheck_ = std::move(callback);
    send_simple(request_t::GET_NCHECK_REQUEST);
}

void oc_public_connector_t::get_maild(path_callback_t callback)
{
    maild_ = std::move(callback);
    send_simple(request_t::GET_MAILD_REQUEST);
}

void oc_public_connector_t::get_vpnd(path_callback_t callback)
{
    vpnd_ = std::move(callback);
    send_simple(request_t::GET_VPND_REQUEST);
}

void oc_public_connector_t::get_meshd(ox::MeshDChannel channel, path_callback_t callback)
{
    // emplace leaves an existing entry untouched, so a repeated request on a waiting channel keeps
    // the first callback, while distinct channels wait side by side.
    meshd_.emplace(channel, std::move(callback));
    request_t message;
    message.set_tag(request_t::GET_MESHD_REQUEST);
    message.set_meshd_channel(channel);
    send(message, peer + " <-- GET_MESHD_REQUEST " + cf_enum_lex(channel));
}

void oc_public_connector_t::get_certificate(bytes_callback_t callback)
{
    certificate_ = std::move(callback);
    send_simple(request_t::GET_CERTIFICATE_REQUEST);
}

void oc_public_connector_t::get_config(ox::Application app, config_callback_t callback)
{
    config_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::GET_CONFIG_REQUEST);
    message.set_app(app);
    send(message, peer + " <-- GET_CONFIG_REQUEST");
}

void oc_public_connector_t::get_lexmap(const oc_lexmap_query_t& query, lexmap_callback_t callback,
                                       oc_refusal_callback_t refused)
{
    // Both slots are replaced together, keeping the refusal handler paired with the result
    // callback of the same query.
    lexmap_ = std::move(callback);
    lexmap_refused_ = std::move(refused);
    request_t message;
    message.set_tag(request_t::GET_LEXMAP_REQUEST);
    // The query writes its own fields into the message; this method adds only the tag.
    query.fill(message);
    send(message, peer + " <-- GET_LEXMAP_REQUEST");
}

void oc_public_connector_t::set_lexmap(const ox::LexMap& lexmap, const std::string& token, setres_callback_t callback)
{
    setres_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::SET_LEXMAP_REQUEST);
    *message.mutable_lexmap() = lexmap;
    message.set_token(token);
    send(message, peer + " <-- SET_LEXMAP_REQUEST");
}

void oc_public_connector_t::start_update(attempt_callback_t callback)
{
    start_update_ = std::move(callback);
    request_t message;
    message.set_tag(request_t::START_UPDATE_REQUEST);
    // The update is always requested as APP_COMMAND_LINE_TOOL, whatever the caller.
    message.set_app(ox::APP_COMMAND_LINE_TOOL);
    send(message, peer + " <-- START_UPDATE_REQUEST");
}

void oc_public_connector_t::stop_update(done_callback_t callback)
{
    stop_update_ = std::move(callback);
    send_simple(request_t::STOP_UPDATE_REQUEST);
}

void oc_public_connector_t::send_my_info()
{
    request_t message;
    message.set_tag(request_t::MY_APPINFO_NOTIFICATION);
    ox::AppInfo& info = *message.mutable_appinfo();
    info.set_app(ox::APP_COMMAND_LINE_TOOL);
    info.set_pid(::getpid());
    // Revision 0 and an empty exe_path are fixed values; only pid and uid come from the process.
    info.set_config_revision(0);
    // The generic part is a protobuf extension of AppInfo, so it is reached through
    // MutableExtension rather than a field accessor.
    ox::GenericAppInfo& generic = *info.MutableExtension(ox::generic_info);
    generic.set_exe_path("");
    generic.set_uid(::getuid());
    send(message, peer + " <-- MY_INFO_NOTIFICATION");
}

void oc_public_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream*)
{
    // The trees of a large answer would take many times its size as objects.
    static constexpr std::uint32_t tree_fields[] = {reply_t::kActiveMapFieldNumber, reply_t::kHardcodedMapFieldNumber,
                                                    reply_t::kMasterMapFieldNumber};
    const std::span<const std::uint8_t> payload = read_buffer();
    reply_t reply;
    // The trees refer to bytes of payload, so they are used only while this call runs, through the
    // lambda below.
    oc_wire_lexmap_t trees[3];
    // trees[i] is filled from field tree_fields[i] and everything else goes into reply, so index 0
    // is active, 1 hardcoded and 2 master, as dispatch expects.
    const bool parsed = oc_read_tree_reply({reinterpret_cast<const char*>(payload.data()), payload.size()}, tree_fields,
                                           trees, reply);
    // dispatch is reached only through this lambda, which captures trees by reference while they
    // are still valid.
    oc_deliver_reply(parsed, reply, peer, [&](reply_t& parsed_reply) { dispatch(parsed_reply, trees); });
}

void oc_public_connector_t::dispatch(reply_t& reply, const oc_wire_lexmap_t (&trees)[3])
{
    std::string tag = reply_t::MessageTag_Name(reply.tag());
    if (tracing()) {
        // These four tags are traced by name alone; every other tag is followed by its status.
        bool bare = reply.tag() == reply_t::GET_LEXMAP_RESPONSE || reply.tag() == reply_t::APPINFO_NOTIFICATION ||
                    reply.tag() == reply_t::STAT_NOTIFICATION || reply.tag() == reply_t::UPDATE_NOTIFICATION;
        // A certificate reply reads "VadodoR --> GET_CERTIFICATE_RESPONSE " before its status;
        // other tags put ": " there.
        std::string separator = reply.tag() == reply_t::GET_CERTIFICATE_RESPONSE ? " " : ": ";
        std::string status = bare ? "" : separator + oc_reply_status(reply.has_error(), reply.error());
        oc_trace(peer + " --> " + tag + status);
    }
    switch (reply.tag()) {
        case reply_t::GET_SE_RESPONSE: return deliver_path(se_, reply);
        // Unlike deliver_path alone, this case also demands that the reply echo the caller's uid.
        case reply_t::GET_FCHECK_RESPONSE:
            oc_throw_reply_error(reply);
            // The daemon checks the uid against the peer; the tool checks that
            // the socket it gets is really its own user's.
            oc_require(reply.has_uid() && reply.uid() == ::getuid());
            return deliver_path(fcheck_, reply);
        case reply_t::GET_NCHECK_RESPONSE: return deliver_path(ncheck_, reply);
        case reply_t::GET_MAILD_RESPONSE: return deliver_path(maild_, reply);
        case reply_t::GET_VPND_RESPONSE: return deliver_path(vpnd_, reply);
        case reply_t::GET_MESHD_RESPONSE: return deliver_meshd(reply);
        case reply_t::GET_CERTIFICATE_RESPONSE:
            oc_throw_reply_error(reply);
            oc_require(reply.has_certificate());
            return oc_take_and_call(certificate_, ox::EC_PROTOCOL_VIOLATION, reply.certificate());
        case reply_t::GET_CONFIG_RESPONSE:
            // A refusal is the daemon's error, not a missing configuration.
            oc_throw_reply_error(reply);
            oc_require(reply.has_config());
            return oc_take_and_call(config_, ox::EC_PROTOCOL_VIOLATION, reply.config());
        case reply_t::GET_LEXMAP_RESPONSE:
            // When the reply holds an error, oc_take_refusal handles it and the result callback is
            // not called; otherwise the trees go out in active, hardcoded, master order.
            if (oc_take_refusal(reply, lexmap_, lexmap_refused_))
                return;
            return oc_take_and_call(lexmap_, ox::EC_PROTOCOL_VIOLATION, trees[0], trees[1], trees[2]);
        case reply_t::SET_LEXMAP_RESPONSE:
            oc_throw_reply_error(reply);
            oc_require(reply.has_setres());
            return oc_take_and_call(setres_, ox::EC_PROTOCOL_VIOLATION, reply.setres());
        case reply_t::START_UPDATE_RESPONSE:
            oc_throw_reply_error(reply);
            // An attempt id of 0 is refused as a protocol break, so start_update's callback gets
            // only nonzero ids.
            oc_require(reply.has_attempt_id() && reply.attempt_id() != 0);
            return oc_take_and_call(start_update_, ox::EC_PROTOCOL_VIOLATION, reply.attempt_id());
        // Handled apart, because EC_NOT_READY is logged and thrown differently from other errors.
        case reply_t::STOP_UPDATE_RESPONSE: return deliver_stop(reply);
        // Notifications need no waiting callback; they fire signals whose slots come from the
        // subscribe_to_ templates, and a signal with no slot connected does nothing.
        case reply_t::APPINFO_NOTIFICATION: appinfo_signal_(reply.appinfo()); return;
        case reply_t::STAT_NOTIFICATION: stat_signal_(reply.stat()); return;
        case reply_t::UPDATE_NOTIFICATION: update_signal_(reply.update_info()); return;
        // Any other tag is thrown as a peer fault with EC_UNEXPECTED_MESSAGE.
        default: throw oc_peer_fault_t{ox::EC_UNEXPECTED_MESSAGE};
    }
}

// Shared by the four single-slot path replies; the slot is passed by reference so that the
// member's own callback is taken.
void oc_public_connector_t::deliver_path(path_callback_t& waiting, const reply_t& reply)
{
    oc_throw_reply_error(reply);
    oc_require(reply.has_socket_path());
    oc_take_and_call(waiting, ox::EC_PROTOCOL_VIOLATION, reply.socket_path());
}

void oc_public_connector_t::deliver_meshd(const reply_t& reply)
{
    oc_throw_reply_error(reply);
    oc_require(reply.has_socket_path() && reply.has_meshd_channel());
    auto waiting = meshd_.find(reply.meshd_channel());
    // A reply for a channel with no waiting callback breaks the protocol.
    oc_require(waiting != meshd_.end());
    // The callback is moved out and its entry erased before the call, so the callback may call
    // get_meshd on the same channel and be stored anew instead of being kept out by emplace.
    path_callback_t callback = std::move(waiting->second);
    meshd_.erase(waiting);
    callback(reply.socket_path());
}

void oc_public_connector_t::deliver_stop(const reply_t& reply)
{
    // Only EC_NOT_READY is logged, and it is thrown as the bare code; any other error becomes a
    // boost system_error built from its code.
    if (reply.has_error()) {
        if (reply.error().code() == ox::EC_NOT_READY) {
            if (cf_log_t::level_ <= cf_log_t::Error)
                cf_log(cf_log_t::Error, "No running update");
            throw ox::EC_NOT_READY;
        }
        throw boost::system::system_error(cf_make_error_code(reply.error().code()));
    }
    oc_take_and_call(stop_update_, ox::EC_PROTOCOL_VIOLATION);
}

// Link errors are not recovered here; oc_throw_link_error receives each together with the peer's
// name.
void oc_public_connector_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, peer);
}
