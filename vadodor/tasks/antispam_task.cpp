/*
 * Handles the antispam daemon's frames. A configuration request is answered, and then the active
 * configuration's actual_socket is recorded as the socket file. Info and statistics notifications
 * go to the service task's helpers, and any other tag reaches unexpected.
 */
#include "vadodor/tasks/antispam_task.h"

#include "antispam_config.pb.h"

cf_antispam_task_t::cf_antispam_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_ANTISPAM) {}

void cf_antispam_task_t::handle(ox::Antispam2VadodorMessage& message)
{
    using in = ox::Antispam2VadodorMessage;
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

std::string cf_antispam_task_t::service_socket() const
{
    return active_config<ox::AntispamConfig>().actual_socket();
}
