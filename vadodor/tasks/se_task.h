#pragma once
// The scan engine's task: answers its configuration request, publishes its
// info and statistics, and hands the engine's socket to callers once the
// engine runs the current configuration and has reported its fingerprint.

#include "vadodor/tasks/service_task.h"
#include "vadodor_se_ipc.pb.h"

class cf_se_task_t : public cf_service_task_t<cf_se_task_t, ox::SE2VadodorMessage, ox::Vadodor2SEMessage> {
public:
    // `actual_socket` of the active scan-engine configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_se_task_t>;
    explicit cf_se_task_t(cf_inventory_t& inventory);

    void handle(ox::SE2VadodorMessage& message) override;
    // The last report carried the engine's fingerprint.
    bool ready() const override { return engine_ready_; }

    bool engine_ready_ = false;
};
