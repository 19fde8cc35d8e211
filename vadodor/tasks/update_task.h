#pragma once
// The update component's task, as far as the daemon speaks to it without an
// update under way: its statistics.

#include "vadodor/tasks/pair_task.h"
#include "vadodor_update_ipc.pb.h"

class cf_update_task_t
    : public cf_pair_task_t<cf_update_task_t, ox::Update2VadodorMessage, ox::Vadodor2UpdateMessage> {
private:
    friend cf_shared_task_t<cf_update_task_t>;
    explicit cf_update_task_t(cf_inventory_t& inventory);

    void handle(ox::Update2VadodorMessage& message) override;
};
