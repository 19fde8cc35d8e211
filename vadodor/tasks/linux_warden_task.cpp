/*
 * Routes the file guard's messages by tag. The configuration request is answered, info is
 * published, and file-checker socket requests run cf_get_fcheck_t; every other tag ends at
 * unexpected.
 */
#include "vadodor/tasks/linux_warden_task.h"

#include "vadodor/tasks/get_fcheck.h"

cf_linux_warden_task_t::cf_linux_warden_task_t(cf_inventory_t& inventory)
    : cf_pair_task_t(inventory, ox::APP_LINUX_WARDEN)
{
}

void cf_linux_warden_task_t::handle(ox::LinuxWarden2VadodorMessage& message)
{
    using in = ox::LinuxWarden2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::GET_FCHECK_REQUEST:
        return run<cf_get_fcheck_t>(message);
    default:
        break;
    }
    unexpected(message);
}
