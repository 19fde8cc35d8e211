#pragma once
// Connects an owner to the threats hub: THREATS_NOTIFICATION with every
// published list of threats, and with each emitter whose threats are gone.

#include <boost/signals2/connection.hpp>

#include "threat.pb.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/threats_hub.h"

template <typename Owner>
class cf_threats_subscription_t {
public:
    // Connects once; later calls change nothing.
    void subscribe(Owner& owner)
    {
        if (threats_.connected())
            return;
        auto& hub = owner.inventory().threats_hub();
        threats_ = hub.threats.connect([&owner](const cf_threats_hub_t::threats_t& threats) {
            send(owner, [&](auto& notification) { notification.mutable_threat()->CopyFrom(threats); });
        });
        removed_ = hub.emitter_removed.connect([&owner](ox::Application emitter) {
            send(owner, [&](auto& notification) { notification.add_removed_emitter(emitter); });
        });
    }

private:
    template <typename Fill>
    static void send(Owner& owner, Fill fill)
    {
        cf_notify_or_halt(owner, [&] {
            if (!owner.is_open())
                return;
            typename Owner::out_message_t notification;
            notification.set_tag(Owner::out_message_t::THREATS_NOTIFICATION);
            fill(notification);
            owner.async_send_message(notification);
        });
    }

    boost::signals2::scoped_connection threats_;
    boost::signals2::scoped_connection removed_;
};
