#pragma once
// SUBSCRIBE_TO_APPINFO: the stored application infos, then every new one.

#include "vadodor/tasks/appinfo_subscription.h"

template <typename Owner>
class cf_subscribe_to_appinfo_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t&, bool) override
    {
        cf_ipc_trace(*owner, "--> SUBSCRIBE_TO_APPINFO");
        subscription_.subscribe(*owner);
    }

private:
    cf_appinfo_subscription_t<Owner> subscription_;
};
