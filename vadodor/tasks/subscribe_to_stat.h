#pragma once
// SUBSCRIBE_TO_STAT: the owner's stat subscription, made once.

#include "vadodor/tasks/stat_subscription.h"
#include "vadodor/tasks/subscription_cmd.h"

template <typename Owner>
using cf_subscribe_to_stat_t = cf_subscription_cmd_t<Owner, cf_stat_subscription_t>;
