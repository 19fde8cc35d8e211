#pragma once
// The tool's client of the NSS-volume scanner: finds its socket in the
// application information that the daemon publishes, subscribes to the
// scanner's quarantine and threats, and sends the operations on them. Every
// failure on the receive path throws out of the command's event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "common/basic_ipc_link.h"
#include "nss_client_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

class oc_nss_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_nss_connector_t> {
public:
    using appinfo_list_t = google::protobuf::RepeatedPtrField<ox::AppInfo>;
    using entry_list_t = google::protobuf::RepeatedPtrField<ox::QEntry>;
    using threat_list_t = google::protobuf::RepeatedPtrField<ox::FileThreat>;
    using quarantine_signal_t = boost::signals2::signal<void(const entry_list_t&)>;
    using threats_signal_t = boost::signals2::signal<void(const threat_list_t&)>;
    // The answer to one operation: its serial and its outcome (success, or a
    // code of the "ox.Error" category).
    using op_handler_t = std::function<void(std::uint32_t serial, const boost::system::error_code&)>;

    // Connects to the socket that the first info of the NSS scanner names.
    // Throws system_error EC_NOT_INSTALLED "NSS" when the daemon's own info,
    // met first, does not list the scanner as installed; std::runtime_error
    // "NSS is not available" when no info names a socket; filesystem_error
    // "connect" with the path when the socket cannot be connected.
    static std::shared_ptr<oc_nss_connector_t> connect(boost::asio::io_context& io, const appinfo_list_t& infos);

    // Closes the socket. Throws system_error "close".
    void close();

    // Each answer of its kind goes to the handler; set it before the first request.
    void set_quarantine_op_handler(op_handler_t handler);
    void set_threats_op_handler(op_handler_t handler);

    // Send the subscription and connect `slot`, which then receives the list of
    // every notification; a notification that only removes chunks reaches no slot.
    boost::signals2::connection subscribe_to_quarantine(const quarantine_signal_t::slot_type& slot);
    boost::signals2::connection subscribe_to_threats(const threats_signal_t::slot_type& slot);

    // Operations on an entry; an empty restore path is left to the scanner.
    void delete_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id);
    void restore_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id,
                        const std::string& restore_path);
    void rescan_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id);
    void cure_qentry(std::uint32_t serial, const std::string& chunk_id, const std::string& entry_id);

    // Operations on a threat.
    void quarantine_threat(std::uint32_t serial, std::uint32_t threat_id);
    void delete_threat(std::uint32_t serial, std::uint32_t threat_id);
    void cure_threat(std::uint32_t serial, std::uint32_t threat_id);
    void ignore_threat(std::uint32_t serial, std::uint32_t threat_id);

    ~oc_nss_connector_t() override;

private:
    oc_nss_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    // Traces "NSS <-- <tag><detail>" and sends `message`.
    void send(const nss::ClientMessage& message, const std::string& detail = "");
    void send_qentry_operation(nss::ClientMessage::ClientMessageTag tag, std::uint32_t serial,
                               const std::string& chunk_id, const std::string& entry_id,
                               const std::string& restore_path = "");
    void send_threat_operation(nss::ClientMessage::ClientMessageTag tag, std::uint32_t serial,
                               std::uint32_t threat_id);
    void answer(const op_handler_t& handler, const nss::ServerMessage& message);

    quarantine_signal_t quarantine_signal_;
    op_handler_t quarantine_op_handler_;
    threats_signal_t threats_signal_;
    op_handler_t threats_op_handler_;
};
