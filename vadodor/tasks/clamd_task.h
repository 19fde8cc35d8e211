#pragma once
// The ClamD component's task: its configuration, info and statistics, the
// file checker's and the network checker's sockets, and a token for its
// process.

#include "vadodor/tasks/component_token.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor_clamd_ipc.pb.h"

class cf_clamd_task_t
    : public cf_pair_task_t<cf_clamd_task_t, ox::Clamd2VadodorMessage, ox::Vadodor2ClamdMessage> {
private:
    friend cf_shared_task_t<cf_clamd_task_t>;
    explicit cf_clamd_task_t(cf_inventory_t& inventory);

    void handle(ox::Clamd2VadodorMessage& message) override;

    cf_component_token_t token_;
};
