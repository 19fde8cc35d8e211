#pragma once
// MY_INCIDENTS_NOTIFICATION: a client's network incidents, published into the
// incidents hub. Only the Vodod client may report them; a refused list ends
// the link unanswered and publishes nothing.

#include "incident.pb.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_my_incidents_notification_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool) override
    {
        cf_ipc_trace(*owner, "--> MY_INCIDENTS_NOTIFICATION");
        if (request.incident_size() == 0)
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "MY_INCIDENTS_NOTIFICATION");
        for (const auto& incident : request.incident())
            if (incident.origin() != ox::APP_LOTUS)
                cf_throw_ipc_error(ox::EC_PERMISSION_DENIED, "MY_INCIDENTS_NOTIFICATION");
        owner->inventory().incidents_hub().publish(request.incident());
    }
};
