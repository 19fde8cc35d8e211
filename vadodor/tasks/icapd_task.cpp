/*
 * Dispatches the ICAP filter's messages by tag. The configuration request is answered, and then
 * the task subscribes to the info feed. Notifications are published, socket requests run their
 * commands, and any other tag goes to unexpected.
 */
#include "vadodor/tasks/icapd_task.h"

#include "vadodor/tasks/get_service.h"

cf_icapd_task_t::cf_icapd_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_ICAPD)
{
    // The filter limits the info feed to the daemon's own application.
    appinfo_subscription_.filter = ox::APP_VADODOR;
}

void cf_icapd_task_t::handle(ox::ICAPD2VadodorMessage& message)
{
    using in = ox::ICAPD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return appinfo_subscription_.subscribe(*this);
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::MY_INCIDENTS_NOTIFICATION:
        return publish_incidents(message);
    case in::GET_NCHECK_REQUEST:
        return run<cf_get_ncheck_t>(message);
    case in::GET_CLOUDD_REQUEST:
        return run<cf_get_cloudd_t>(message);
    case in::GET_LOOKUPD_REQUEST:
        return run<cf_get_lookupd_t>(message);
    default:
        break;
    }
    unexpected(message);
}
