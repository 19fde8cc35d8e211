/*
 * Connects once to the update hub's signal and sends the hub's current info right after. Live
 * signals and the first send share `on_signal`, which drops the notification when the owner's link
 * is closed.
 */
#pragma once
// SUBSCRIBE_TO_UPDATE: the update information at once, then one
// UPDATE_NOTIFICATION for every change of it.

#include <boost/signals2/connection.hpp>

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/update_hub.h"

template <typename Owner>
class cf_subscribe_to_update_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t&, bool) override
    {
        // Unlike the message and question commands, a repeated request sends nothing here, not
        // even the current info.
        if (connection_.connected())
            return;
        cf_update_hub_t& hub = owner->inventory().update_hub();
        connection_ = hub.update_signal().connect([owner](const ox::UpdateInfo& info) { on_signal(owner, info); });
        on_signal(owner, hub.info());
    }

private:
    static void on_signal(Owner* owner, const ox::UpdateInfo& info)
    {
        cf_notify_or_halt(*owner, [&] {
            if (!owner->is_open())
                return;
            typename Owner::out_message_t notification;
            notification.set_tag(Owner::out_message_t::UPDATE_NOTIFICATION);
            *notification.mutable_update_info() = info;
            owner->async_send_message(notification);
        });
    }

    boost::signals2::scoped_connection connection_;
};
