/*
 * Dispatches the NSS scanner's messages. Commands run as trusted, and its threats go to the
 * threats hub under its own application.
 */
#include "vadodor/tasks/nss_task.h"

#include "vadodor/tasks/check_token.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/threats_hub.h"

cf_nss_task_t::cf_nss_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_LINUX_NSS) {}

void cf_nss_task_t::handle(ox::NSS2VadodorMessage& message)
{
    using in = ox::NSS2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::MY_THREATS_NOTIFICATION:
        // The hub ignores an empty list.
        return inventory().threats_hub().publish(app(), message.threat());
    case in::GET_SE_REQUEST:
        return run<cf_get_se_t>(message);
    case in::CHECK_TOKEN_REQUEST:
        return run<cf_check_token_t>(message);
    default:
        break;
    }
    unexpected(message);
}

// When the daemon itself shuts down, the reported threats are kept; otherwise they are withdrawn.
void cf_nss_task_t::on_terminated(bool shutting_down, ox::ErrorCode)
{
    if (!shutting_down)
        inventory().threats_hub().remove_emitter(app());
}
