/*
 * Client of the file checker's quarantine. Subscribing stores a listing callback and sends
 * SUBSCRIBE_TO_QUARANTINE. The entries of each notification go to that callback until a
 * list_result arrives; the client then unsubscribes, and the confirmation delivers an empty list
 * as the end of the listing. Entry operations keep one callback at a time, which is replaced by
 * each new request and run once with the answer's error.
 */
#include "ctl/fcheck_quarantine.h"

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "ctl/fcheck_client.h"
#include "ctl/peer_link.h"

oc_fcheck_quarantine_t::oc_fcheck_quarantine_t() : cf_ipc_link_t(0x4000000) {}

oc_fcheck_quarantine_t::~oc_fcheck_quarantine_t() = default;

std::shared_ptr<oc_fcheck_quarantine_t> oc_fcheck_quarantine_t::connect(boost::asio::io_context& io,
                                                                        const std::string& socket_path)
{
    // The connection is made here rather than through oc_connect_local, so a failure is thrown as
    // system_error "connect" carrying the socket's error code. The socket is moved into the link
    // only once it is connected.
    oc_local_socket_t socket(io);
    boost::system::error_code error;
    socket.connect(boost::asio::local::stream_protocol::endpoint(socket_path), error);
    if (error)
        throw boost::system::system_error(error, "connect");
    return oc_start_link(std::shared_ptr<oc_fcheck_quarantine_t>(new oc_fcheck_quarantine_t), std::move(socket));
}

void oc_fcheck_quarantine_t::subscribe_to_quarantine(listing_callback_t callback)
{
    listing_callback_ = std::move(callback);
    // Set before sending so that incoming entries are accepted; on_notification clears it once the
    // whole list has arrived.
    subscribed_ = true;
    fc::ClientMessage message;
    message.set_tag(fc::ClientMessage::SUBSCRIBE_TO_QUARANTINE);
    oc_fcheck_send(*this, message);
}

fc::ClientMessage oc_fcheck_quarantine_t::entry_request(fc::ClientMessage::ClientMessageTag tag,
                                                        const std::string& chunk_id, const std::string& entry_id)
{
    fc::ClientMessage message;
    message.set_tag(tag);
    // One operation at a time: the serial never has to tell answers apart.
    message.set_serial(1);
    message.set_chunk_id(chunk_id);
    message.set_entry_id(entry_id);
    return message;
}

void oc_fcheck_quarantine_t::send_operation(const fc::ClientMessage& request, op_callback_t callback)
{
    // Only one operation may be outstanding. A second request sent before the first answer
    // replaces this callback, so the first answer would run the second's callback.
    op_callback_ = std::move(callback);
    oc_fcheck_send(*this, request);
}

void oc_fcheck_quarantine_t::delete_qentry(const std::string& chunk_id, const std::string& entry_id,
                                           op_callback_t callback)
{
    send_operation(entry_request(fc::ClientMessage::DELETE_QENTRY_REQUEST, chunk_id, entry_id), std::move(callback));
}

void oc_fcheck_quarantine_t::cure_qentry(const std::string& chunk_id, const std::string& entry_id,
                                         op_callback_t callback)
{
    send_operation(entry_request(fc::ClientMessage::CURE_QENTRY_REQUEST, chunk_id, entry_id), std::move(callback));
}

void oc_fcheck_quarantine_t::restore_qentry(const std::string& chunk_id, const std::string& entry_id,
                                            const std::string& restore_path, op_callback_t callback)
{
    fc::ClientMessage request = entry_request(fc::ClientMessage::RESTORE_QENTRY_REQUEST, chunk_id, entry_id);
    // An empty restore_path leaves the field unset instead of sending an empty string.
    if (!restore_path.empty())
        request.set_restore_path(restore_path);
    send_operation(request, std::move(callback));
}

void oc_fcheck_quarantine_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message = oc_fcheck_parse(stream);
    switch (message.tag()) {
        case fc::ServerMessage::QUARANTINE_NOTIFICATION: return on_notification(message);
        case fc::ServerMessage::QUARANTINE_UNSUBSCRIBED: return on_unsubscribed();
        case fc::ServerMessage::QUARANTINE_OP_RESPONSE: return on_op_response(message);
        default: oc_fcheck_unexpected(message.tag());
    }
}

void oc_fcheck_quarantine_t::on_notification(const fc::ServerMessage& message)
{
    oc_fcheck_trace_received(message.tag());
    // Once the list result has cleared subscribed_, any later entries are dropped. A notification
    // without entries never calls the callback.
    if (subscribed_ && message.entries_size() > 0)
        listing_callback_(message.entries());
    if (!message.has_list_result())
        return;
    // A failed list throws its code as a system_error, and no unsubscribe is sent.
    if (message.list_result() != ox::EC_OK)
        throw boost::system::system_error(cf_make_error_code(message.list_result()));
    // The file checker has sent its whole list: the end of the listing is
    // reported once it confirms the unsubscription.
    subscribed_ = false;
    fc::ClientMessage unsubscribe;
    unsubscribe.set_tag(fc::ClientMessage::UNSUBSCRIBE_FROM_QUARANTINE);
    oc_fcheck_send(*this, unsubscribe);
}

void oc_fcheck_quarantine_t::on_unsubscribed()
{
    oc_fcheck_trace_received(fc::ServerMessage::QUARANTINE_UNSUBSCRIBED);
    // A confirmation that nobody waits for has nothing to end.
    if (!listing_callback_)
        return;
    // The callback is moved out and reset before it runs, because a moved-from std::function is
    // not guaranteed empty. This also lets the callback subscribe again without its new callback
    // being cleared afterwards.
    listing_callback_t callback = std::move(listing_callback_);
    listing_callback_ = nullptr;
    // The empty list marks the end of the listing. Notifications skip empty entry lists, so the
    // callback receives one only here.
    callback(entry_list_t());
}

void oc_fcheck_quarantine_t::on_op_response(const fc::ServerMessage& message)
{
    oc_fcheck_trace_received(message.tag());
    // An answer with no operation waiting is traced and then ignored.
    if (!op_callback_)
        return;
    op_callback_t callback = std::move(op_callback_);
    op_callback_ = nullptr;
    // The callback gets the exception made from the answer's error. It is reset before the call,
    // so the callback may start the next operation.
    callback(cf_make_exception_ptr(message.error()));
}

void oc_fcheck_quarantine_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, oc_fcheck_peer);
}
