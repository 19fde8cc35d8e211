#pragma once
// SUBSCRIBE_TO_INCIDENTS: the owner's incidents subscription, made once.

#include "vadodor/tasks/incidents_subscription.h"
#include "vadodor/tasks/subscription_cmd.h"

template <typename Owner>
using cf_subscribe_to_incidents_t = cf_subscription_cmd_t<Owner, cf_incidents_subscription_t>;
