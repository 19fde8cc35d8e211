#pragma once
// The tool's client of the file checker's quarantine: lists the entries and
// asks it to delete, restore or cure one. Failures on the receive path throw
// out of the command's event loop; the failure of one operation goes to that
// operation's callback.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_quarantine_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_fcheck_quarantine_t> {
public:
    using entry_list_t = google::protobuf::RepeatedPtrField<ox::QEntry>;
    // Receives the entries of each notification that has some, then one empty
    // list when the listing is over.
    using listing_callback_t = std::function<void(const entry_list_t& entries)>;
    // Receives null for success, else the failure built from the reply's error.
    using op_callback_t = std::function<void(std::exception_ptr error)>;

    // A client connected to `socket_path` and reading. Throws system_error "connect".
    static std::shared_ptr<oc_fcheck_quarantine_t> connect(boost::asio::io_context& io,
                                                           const std::string& socket_path);

    // Sends SUBSCRIBE_TO_QUARANTINE; the listing goes to `callback`. A listing
    // that the file checker ends with an error throws a system_error with its code.
    void subscribe_to_quarantine(listing_callback_t callback);

    // Each replaces the waiting operation callback by `callback` and sends its
    // request for the entry; only one operation is meant to be outstanding.
    void delete_qentry(const std::string& chunk_id, const std::string& entry_id, op_callback_t callback);
    void cure_qentry(const std::string& chunk_id, const std::string& entry_id, op_callback_t callback);
    // An empty `restore_path` leaves the choice of the place to the file checker.
    void restore_qentry(const std::string& chunk_id, const std::string& entry_id, const std::string& restore_path,
                        op_callback_t callback);

    ~oc_fcheck_quarantine_t() override;

private:
    oc_fcheck_quarantine_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    static fc::ClientMessage entry_request(fc::ClientMessage::ClientMessageTag tag, const std::string& chunk_id,
                                           const std::string& entry_id);
    void send_operation(const fc::ClientMessage& request, op_callback_t callback);
    void on_notification(const fc::ServerMessage& message);
    void on_unsubscribed();
    void on_op_response(const fc::ServerMessage& message);

    listing_callback_t listing_callback_;
    bool subscribed_ = false;
    op_callback_t op_callback_;
};
