#pragma once
// The tool's client of the file checker's threat list: subscribes to the
// threats it holds and asks it to cure, delete, quarantine or ignore one.
// Failures on the receive path throw out of the command's event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include "common/basic_ipc_link.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_fcheck_connector_t> {
public:
    using threat_list_t = google::protobuf::RepeatedPtrField<ox::FileThreat>;
    using threats_signal_t = boost::signals2::signal<void(const threat_list_t&)>;
    // The answer to one operation: its serial, its error (code 0 for success)
    // and the whole reply.
    using op_callback_t = std::function<void(std::uint32_t serial, const ox::Error&, const fc::ServerMessage&)>;

    // A client connected to `socket_path` and reading. Throws filesystem_error
    // "connect" with the path.
    static std::shared_ptr<oc_fcheck_connector_t> connect(boost::asio::io_context& io, const std::string& socket_path);

    // Sends SUBSCRIBE_TO_THREATS and connects `slot`, which then receives the
    // threats of every THREATS_NOTIFICATION; the caller may disconnect the result.
    boost::signals2::connection subscribe_to_threats(const threats_signal_t::slot_type& slot);

    // Every THREATS_OP_RESPONSE goes to `callback`; without one the answer
    // throws std::bad_function_call.
    void set_op_callback(op_callback_t callback);

    // Each sends one request for `threat_id`; its answer names `serial`.
    void cure_threat(std::uint32_t serial, std::uint32_t threat_id);
    void delete_threat(std::uint32_t serial, std::uint32_t threat_id);
    void quarantine_threat(std::uint32_t serial, std::uint32_t threat_id);
    void ignore_threat(std::uint32_t serial, std::uint32_t threat_id);

    // Closes the socket if it is open. Throws system_error "close".
    void close();

    ~oc_fcheck_connector_t() override;

private:
    oc_fcheck_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void send_operation(fc::ClientMessage::ClientMessageTag tag, std::uint32_t serial, std::uint32_t threat_id);
    void on_threats(const fc::ServerMessage& message, std::size_t frame_size);
    void on_op_response(const fc::ServerMessage& message);

    threats_signal_t threats_signal_;
    op_callback_t op_callback_;
};
