#pragma once
// A subscription request answered by nothing but notifications: the first
// request connects the owner's `Subscription` to its hub, later ones change
// nothing.

#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner, template <typename> class Subscription>
class cf_subscription_cmd_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t&, bool) override
    {
        subscription_.subscribe(*owner);
    }

private:
    Subscription<Owner> subscription_;
};
