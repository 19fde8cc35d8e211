/*
 * Builds the SMB share guard's task and routes each message from its process by tag; tags not
 * handled fall through to `unexpected`. The first configuration request is answered and also
 * subscribes the process to application infos.
 */
#include "vadodor/tasks/smb_warden_task.h"

#include "vadodor/tasks/get_fcheck.h"

cf_smb_warden_task_t::cf_smb_warden_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_SMB_WARDEN)
{
    // Only the scan engine's infos pass this filter, so the guard never hears about other
    // applications.
    appinfo_subscription_.filter = ox::APP_SCAN_ENGINE;
}

void cf_smb_warden_task_t::handle(ox::SMBWarden2VadodorMessage& message)
{
    using in = ox::SMBWarden2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return appinfo_subscription_.subscribe(*this);
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::GET_FCHECK_REQUEST:
        return run<cf_get_fcheck_t>(message);
    case in::GET_MY_TOKEN_REQUEST:
        return token_.answer(*this);
    default:
        break;
    }
    unexpected(message);
}
