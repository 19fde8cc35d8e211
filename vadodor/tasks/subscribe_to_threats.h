#pragma once
// SUBSCRIBE_TO_THREATS: the owner's threats subscription, made once.

#include "vadodor/tasks/threats_subscription.h"
#include "vadodor/tasks/subscription_cmd.h"

template <typename Owner>
using cf_subscribe_to_threats_t = cf_subscription_cmd_t<Owner, cf_threats_subscription_t>;
