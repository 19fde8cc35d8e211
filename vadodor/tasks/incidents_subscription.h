#pragma once
// Connects an owner to the incidents hub: INCIDENTS_NOTIFICATION with every
// published list of network incidents.

#include <boost/signals2/connection.hpp>

#include "incident.pb.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_incidents_subscription_t {
public:
    // Connects once; later calls change nothing.
    void subscribe(Owner& owner)
    {
        if (connection_.connected())
            return;
        connection_ = owner.inventory().incidents_hub().incidents.connect(
            [&owner](const cf_incidents_hub_t::incidents_t& incidents) {
                cf_notify_or_halt(owner, [&] {
                    if (!owner.is_open())
                        return;
                    typename Owner::out_message_t notification;
                    notification.set_tag(Owner::out_message_t::INCIDENTS_NOTIFICATION);
                    notification.mutable_incident()->CopyFrom(incidents);
                    owner.async_send_message(notification);
                });
            });
    }

private:
    boost::signals2::scoped_connection connection_;
};
