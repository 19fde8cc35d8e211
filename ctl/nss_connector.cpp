/*
 * A client link to the NSS peer. connect finds NSS's socket in the application infos and starts
 * the link on it. Outgoing subscribe, quarantine-entry and threat requests are traced at Debug and
 * sent asynchronously. Incoming messages are parsed, and notifications go to the two signals while
 * each operation response goes to the single handler set for its kind. Link errors become
 * exceptions that name the peer.
 */
#include "ctl/nss_connector.h"

#include <stdexcept>

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/paths.h"
#include "ctl/peer_link.h"
#include "nss_appinfo.pb.h"
#include "root_appinfo.pb.h"

namespace {

// The name used in traces and in the errors thrown.
const std::string peer = "NSS";

// Checked before building trace strings, so no string work is done below Debug.
bool tracing()
{
    return cf_log_t::level_ <= cf_log_t::Debug;
}

bool lists_nss(const ox::RootAppInfo& root)
{
    for (const ox::InstalledApp& installed : root.installed_app())
        if (installed.app() == ox::APP_LINUX_NSS)
            return true;
    return false;
}

} // namespace

oc_nss_connector_t::oc_nss_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_nss_connector_t::~oc_nss_connector_t() = default;

std::shared_ptr<oc_nss_connector_t> oc_nss_connector_t::connect(boost::asio::io_context& io,
                                                                const appinfo_list_t& infos)
{
    // Order matters here: the first NSS entry with socket info wins, but an APP_VADODOR root entry
    // that does not list NSS throws EC_NOT_INSTALLED at once, even if an NSS entry comes later.
    for (const ox::AppInfo& info : infos) {
        if (info.app() == ox::APP_LINUX_NSS && info.HasExtension(ox::nss_info)) {
            const std::string& path = info.GetExtension(ox::nss_info).socket_path();
            oc_log_use_socket(peer, path);
            return oc_start_link(std::shared_ptr<oc_nss_connector_t>(new oc_nss_connector_t),
                                 oc_connect_local(io, path));
        }
        if (info.app() == ox::APP_VADODOR && info.HasExtension(ox::root_info) &&
            !lists_nss(info.GetExtension(ox::root_info)))
            throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_INSTALLED), peer);
    }
    // Reached when no info settles the question either way.
    throw std::runtime_error("NSS is not available");
}

void oc_nss_connector_t::close()
{
    oc_close_socket(socket().get());
}

// Only one handler is held per kind; setting another replaces it.
void oc_nss_connector_t::set_quarantine_op_handler(op_handler_t handler)
{
    quarantine_op_handler_ = std::move(handler);
}

void oc_nss_connector_t::set_threats_op_handler(op_handler_t handler)
{
    threats_op_handler_ = std::move(handler);
}

void oc_nss_connector_t::send(const nss::ClientMessage& message, const std::string& detail)
{
    if (tracing())
        oc_trace(peer + " <-- " + cf_enum_lex(message.tag()) + detail);
    async_send_message(message);
}

boost::signals2::connection oc_nss_connector_t::subscribe_to_quarantine(const quarantine_signal_t::slot_type& slot)
{
    // Each call sends a new subscribe message, as well as connecting its slot.
    nss::ClientMessage message;
    message.set_tag(nss::ClientMessage::SUBSCRIBE_TO_QUARANTINE);
    send(message);
    return quarantine_signal_.connect(slot);
}

boost::signals2::connection oc_nss_connector_t::subscribe_to_threats(const threats_signal_t::slot_type& slot)
{
    nss::ClientMessage message;
    message.set_tag(nss::ClientMessage::SUBSCRIBE_TO_THREATS);
    send(message);
    return threats_signal_.connect(slot);
}

void oc_nss_connector_t::delete_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id)
{
    send_qentry_operation(nss::ClientMessage::DELETE_QENTRY_REQUEST, serial, chunk_id, entry_id);
}

void oc_nss_connector_t::restore_qentry(std::uint32_t serial, const std::string& chunk_id,
                                        const std::string& entry_id, const std::string& restore_path)
{
    send_qentry_operation(nss::ClientMessage::RESTORE_QENTRY_REQUEST, serial, chunk_id, entry_id, restore_path);
}

void oc_nss_connector_t::rescan_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id)
{
    send_qentry_operation(nss::ClientMessage::RESCAN_QENTRY_REQUEST, serial, chunk_id, entry_id);
}

void oc_nss_connector_t::cure_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id)
{
    send_qentry_operation(nss::ClientMessage::CURE_QENTRY_REQUEST, serial, chunk_id, entry_id);
}

void oc_nss_connector_t::send_qentry_operation(nss::ClientMessage::ClientMessageTag tag, std::uint32_t serial,
                                               const std::string& chunk_id, const std::string& entry_id,
                                               const std::string& restore_path)
{
    nss::ClientMessage message;
    message.set_tag(tag);
    message.set_serial(serial);
    message.set_chunk_id(chunk_id);
    message.set_entry_id(entry_id);
    std::string detail = " serial=" + std::to_string(serial) + " chunk_id=" + chunk_id + " entry_id=" + entry_id;
    // An empty restore path leaves the field unset, while the trace still shows it quoted.
    if (tag == nss::ClientMessage::RESTORE_QENTRY_REQUEST) {
        if (!restore_path.empty())
            message.set_restore_path(restore_path);
        detail += " restore_path=" + oc_quoted(restore_path);
    }
    send(message, detail);
}

void oc_nss_connector_t::quarantine_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_threat_operation(nss::ClientMessage::QUARANTINE_THREAT_REQUEST, serial, threat_id);
}

void oc_nss_connector_t::delete_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_threat_operation(nss::ClientMessage::DELETE_THREAT_REQUEST, serial, threat_id);
}

void oc_nss_connector_t::cure_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_threat_operation(nss::ClientMessage::CURE_THREAT_REQUEST, serial, threat_id);
}

void oc_nss_connector_t::ignore_threat(std::uint32_t serial, std::uint32_t threat_id)
{
    send_threat_operation(nss::ClientMessage::IGNORE_THREAT_REQUEST, serial, threat_id);
}

void oc_nss_connector_t::send_threat_operation(nss::ClientMessage::ClientMessageTag tag, std::uint32_t serial,
                                               std::uint32_t threat_id)
{
    nss::ClientMessage message;
    message.set_tag(tag);
    message.set_serial(serial);
    message.set_threat_id(threat_id);
    send(message, " serial=" + std::to_string(serial) + " threat_id=" + std::to_string(threat_id));
}

void oc_nss_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    nss::ServerMessage message;
    // A message that does not parse is a format error on the link.
    if (!message.ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
    std::string tag = cf_enum_lex(message.tag());
    // Only responses carry a serial worth tracing.
    bool response = message.tag() == nss::ServerMessage::QUARANTINE_OP_RESPONSE ||
                    message.tag() == nss::ServerMessage::THREATS_OP_RESPONSE;
    if (tracing())
        oc_trace(peer + " --> " + tag + (response ? " serial=" + std::to_string(message.serial()) : ""));
    switch (message.tag()) {
        // A notification with entries is passed on, and so is one with neither entries nor removed
        // chunks (as an empty list). One with only removed chunks is dropped.
        case nss::ServerMessage::QUARANTINE_NOTIFICATION:
            // Removed chunks are not passed on: a removal alone reaches nobody.
            if (message.entries_size() > 0 || message.removed_chunks_size() == 0)
                quarantine_signal_(message.entries());
            return;
        case nss::ServerMessage::QUARANTINE_OP_RESPONSE: return answer(quarantine_op_handler_, message);
        case nss::ServerMessage::THREATS_NOTIFICATION: threats_signal_(message.threat()); return;
        // Tags not listed leave the switch with no effect.
        case nss::ServerMessage::THREATS_OP_RESPONSE: return answer(threats_op_handler_, message);
    }
}

// With no error field the outcome stays a default error_code, which means success.
void oc_nss_connector_t::answer(const op_handler_t& handler, const nss::ServerMessage& message)
{
    // An answer to no request of ours.
    if (!handler)
        oc_throw_unexpected(peer, cf_enum_lex(message.tag()), ox::EC_UNEXPECTED_MESSAGE);
    boost::system::error_code outcome;
    if (message.has_error())
        outcome = cf_make_error_code(message.error().code());
    handler(message.serial(), outcome);
}

void oc_nss_connector_t::on_error(const boost::system::error_code& error)
{
    // Every link error is rethrown with the peer's name.
    oc_throw_link_error(error, peer);
}
