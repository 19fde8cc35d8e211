/*
 * Builds the SNMP agent's task and routes its messages by tag. A configuration request is answered
 * and connects all four subscriptions, an info notification is published, and any other tag goes
 * to `unexpected`.
 */
#include "vadodor/tasks/snmpd_task.h"

cf_snmpd_task_t::cf_snmpd_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_SNMPD) {}

void cf_snmpd_task_t::handle(ox::SNMPD2VadodorMessage& message)
{
    using in = ox::SNMPD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        appinfo_subscription_.subscribe(*this);
        threats_subscription_.subscribe(*this);
        stat_subscription_.subscribe(*this);
        return incidents_subscription_.subscribe(*this);
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    default:
        break;
    }
    unexpected(message);
}
