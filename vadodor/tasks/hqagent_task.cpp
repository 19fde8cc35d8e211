#include "vadodor/tasks/hqagent_task.h"

#include "vadodor/tasks/get_fcheck.h"

cf_hqagent_task_t::cf_hqagent_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_HQAGENT) {}

void cf_hqagent_task_t::handle(ox::HQAgent2VadodorMessage& message)
{
    using in = ox::HQAgent2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::GET_FCHECK_REQUEST:
        return run<cf_get_fcheck_t>(message);
    default:
        // The central server's conversation is served by the part that builds it.
        break;
    }
    unexpected(message);
}
