/*
 * Handles the lookup daemon as a service task. After the configuration answer, the socket path
 * from the active configuration is recorded. Info notifications go through accept_info rather than
 * publish_info.
 */
#include "vadodor/tasks/lookupd_task.h"

#include "lookupd_config.pb.h"

cf_lookupd_task_t::cf_lookupd_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_LOOKUPD) {}

void cf_lookupd_task_t::handle(ox::LookupD2VadodorMessage& message)
{
    using in = ox::LookupD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return record_socket_file(service_socket());
    case in::MY_INFO_NOTIFICATION:
        return accept_info(info_carrier(message));
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    default:
        break;
    }
    unexpected(message);
}

std::string cf_lookupd_task_t::service_socket() const
{
    return active_config<ox::LookupDConfig>().socket_path();
}
