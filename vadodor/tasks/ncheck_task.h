#pragma once
// The network checker's task: an on-demand service whose socket callers get
// once it runs the current configuration; it may itself ask for the scan
// engine's socket.

#include "vadodor/tasks/service_task.h"
#include "vadodor_ncheck_ipc.pb.h"

class cf_ncheck_task_t : public cf_service_task_t<cf_ncheck_task_t, ox::NCheck2VadodorMessage, ox::Vadodor2NCheckMessage> {
public:
    // `actual_socket` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_ncheck_task_t>;
    explicit cf_ncheck_task_t(cf_inventory_t& inventory);

    void handle(ox::NCheck2VadodorMessage& message) override;
};
