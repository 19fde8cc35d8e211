/*
 * Connects once to the message hub's new-message signal and answers every request with a snapshot
 * of the kept messages. Live and snapshot notifications both go through `send`, which sets the tag
 * and drops the notification when the owner's link is closed.
 */
#pragma once
// SUBSCRIBE_TO_MESSAGE: the kept messages in one MESSAGE_NOTIFICATION (also
// when there are none) at every request, then each new message alone.

#include <boost/signals2/connection.hpp>

#include "message.pb.h"
#include "vadodor/message_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_subscribe_to_message_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t&, bool) override
    {
        cf_ipc_trace(*owner, "--> SUBSCRIBE_TO_MESSAGE");
        auto& hub = owner->inventory().message_hub();
        // A repeated request makes no second connection but still gets a fresh snapshot.
        if (!connection_.connected())
            connection_ = hub.new_message.connect([owner](const ox::Message& message) {
                cf_notify_or_halt(*owner, [&] {
                    typename Owner::out_message_t notification;
                    *notification.add_message() = message;
                    send(*owner, notification);
                });
            });
        typename Owner::out_message_t snapshot;
        for (const ox::Message& message : hub.messages())
            *snapshot.add_message() = message;
        send(*owner, snapshot);
    }

private:
    // The tag is set here, for snapshots and live messages alike.
    static void send(Owner& owner, typename Owner::out_message_t& notification)
    {
        if (!owner.is_open())
            return;
        notification.set_tag(Owner::out_message_t::MESSAGE_NOTIFICATION);
        // For an empty snapshot the traced size is 0, and the notification is still sent.
        cf_ipc_trace(owner, "<-- MESSAGE_NOTIFICATION size=" + std::to_string(notification.message_size()));
        owner.async_send_message(notification);
    }

    boost::signals2::scoped_connection connection_;
};
