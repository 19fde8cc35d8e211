/*
 * Dispatches each ClamD message by its tag: configuration, info and statistics go to the base
 * task's helpers, and socket requests for the file and network checkers run as commands.
 */
#include "vadodor/tasks/clamd_task.h"

#include "vadodor/tasks/get_fcheck.h"
#include "vadodor/tasks/get_service.h"

cf_clamd_task_t::cf_clamd_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_CLAMD) {}

void cf_clamd_task_t::handle(ox::Clamd2VadodorMessage& message)
{
    using in = ox::Clamd2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::GET_FCHECK_REQUEST:
        return run<cf_get_fcheck_t>(message);
    case in::GET_NCHECK_REQUEST:
        return run<cf_get_ncheck_t>(message);
    case in::GET_MY_TOKEN_REQUEST:
        // Each answer revokes the token granted before, so ClamD holds at most one token.
        return token_.answer(*this);
    default:
        break;
    }
    // Every handled case returns, so only a tag missing from the switch reaches this call.
    unexpected(message);
}
