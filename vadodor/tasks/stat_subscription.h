#pragma once
// Connects an owner to the statistics hub: one STAT_NOTIFICATION per
// published statistics record (its time is not sent).

#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_stat_subscription_t {
public:
    // Connects once; later calls change nothing.
    void subscribe(Owner& owner)
    {
        if (connection_.connected())
            return;
        connection_ = owner.inventory().stat_hub().stat.connect([&owner](long, const ox::AppStat& stat) {
            cf_notify_or_halt(owner, [&] {
                if (!owner.is_open())
                    return;
                typename Owner::out_message_t notification;
                notification.set_tag(Owner::out_message_t::STAT_NOTIFICATION);
                *notification.add_stat() = stat;
                owner.async_send_message(notification);
            });
        });
    }

private:
    boost::signals2::scoped_connection connection_;
};
