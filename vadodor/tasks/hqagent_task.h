#pragma once
// The central-server agent's task, as far as the standalone daemon speaks to
// the agent: its configuration and info, and the file checker's socket.

#include "vadodor/tasks/pair_task.h"
#include "vadodor_hqagent_ipc.pb.h"

class cf_hqagent_task_t
    : public cf_pair_task_t<cf_hqagent_task_t, ox::HQAgent2VadodorMessage, ox::Vadodor2HQAgentMessage> {
private:
    friend cf_shared_task_t<cf_hqagent_task_t>;
    explicit cf_hqagent_task_t(cf_inventory_t& inventory);

    void handle(ox::HQAgent2VadodorMessage& message) override;
};
