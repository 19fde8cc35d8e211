#pragma once
// The NSS volume scanner's task: its configuration, info, statistics and
// threats, the scan engine's socket and the check of a client's token. When
// it ends, the threats it reported are withdrawn.

#include "vadodor/tasks/pair_task.h"
#include "vadodor_nss_ipc.pb.h"

class cf_nss_task_t : public cf_pair_task_t<cf_nss_task_t, ox::NSS2VadodorMessage, ox::Vadodor2NSSMessage> {
private:
    friend cf_shared_task_t<cf_nss_task_t>;
    explicit cf_nss_task_t(cf_inventory_t& inventory);

    void handle(ox::NSS2VadodorMessage& message) override;
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;
};
