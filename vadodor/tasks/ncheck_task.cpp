/*
 * Dispatches the network checker's messages by tag. Any unknown tag ends the link through
 * `unexpected`.
 */
#include "vadodor/tasks/ncheck_task.h"

#include "ncheck_config.pb.h"
#include "vadodor/tasks/get_service.h"

cf_ncheck_task_t::cf_ncheck_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_NET_CHECK) {}

void cf_ncheck_task_t::handle(ox::NCheck2VadodorMessage& message)
{
    using in = ox::NCheck2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        // Recorded on each configuration request, so the active socket file is removed after the
        // process ends; an empty path is skipped.
        return record_socket_file(service_socket());
    case in::MY_INFO_NOTIFICATION:
        // May answer callers waiting for the socket once the checker reports the current revision.
        return accept_info(info_carrier(message));
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::GET_SE_REQUEST:
        return run<cf_get_se_t>(message);
    default:
        break;
    }
    unexpected(message);
}

std::string cf_ncheck_task_t::service_socket() const
{
    return active_config<ox::NCheckConfig>().actual_socket();
}
