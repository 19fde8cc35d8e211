/*
 * Routes the Linux firewall's messages by tag to the shared pair-task handlers: the configuration
 * answer, info and incident publishing, and the gateway socket command. Unknown tags fall through
 * to unexpected.
 */
#include "vadodor/tasks/linux_firewall_task.h"

#include "vadodor/tasks/get_service.h"

cf_linux_firewall_task_t::cf_linux_firewall_task_t(cf_inventory_t& inventory)
    : cf_pair_task_t(inventory, ox::APP_LINUX_FIREWALL)
{
}

void cf_linux_firewall_task_t::handle(ox::Firewall2VadodorMessage& message)
{
    using in = ox::Firewall2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_INCIDENTS_NOTIFICATION:
        return publish_incidents(message);
    case in::GET_GATED_REQUEST:
        return run<cf_get_gated_t>(message);
    default:
        break;
    }
    unexpected(message);
}
