#pragma once
// Connects an owner to the application-info hub: every stored info in one
// APPINFO_NOTIFICATION when there is any, then one per published info.

#include <optional>

#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_appinfo_subscription_t {
public:
    // Connects (once) and sends the snapshot. An owner that must see only one
    // application sets `filter` before.
    void subscribe(Owner& owner)
    {
        if (connection_.connected())
            return;
        auto& hub = owner.inventory().appinfo_hub();
        connection_ = hub.appinfo.connect([this, &owner](const ox::AppInfo& info) {
            cf_notify_or_halt(owner, [&] {
                typename Owner::out_message_t notification;
                if (add(notification, info))
                    send(owner, notification);
            });
        });
        typename Owner::out_message_t snapshot;
        bool any = false;
        for (const ox::AppInfo& info : hub.infos())
            any = add(snapshot, info) || any;
        if (any)
            send(owner, snapshot);
    }

    std::optional<ox::Application> filter;

private:
    bool add(typename Owner::out_message_t& notification, const ox::AppInfo& info) const
    {
        if (filter && info.app() != *filter)
            return false;
        *notification.add_appinfo() = info;
        return true;
    }

    static void send(Owner& owner, typename Owner::out_message_t& notification)
    {
        if (!owner.is_open())
            return;
        notification.set_tag(Owner::out_message_t::APPINFO_NOTIFICATION);
        cf_ipc_trace(owner, "<-- APPINFO_NOTIFICATION");
        owner.async_send_message(notification);
    }

    boost::signals2::scoped_connection connection_;
};
