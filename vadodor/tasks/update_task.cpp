#include "vadodor/tasks/update_task.h"

cf_update_task_t::cf_update_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_UPDATE) {}

void cf_update_task_t::handle(ox::Update2VadodorMessage& message)
{
    if (message.tag() == ox::Update2VadodorMessage::MY_STAT_NOTIFICATION)
        return publish_stat(message);
    // Progress and installation are served by the update hub's part.
    unexpected(message);
}
