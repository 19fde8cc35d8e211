#pragma once
// The antispam daemon's task: an on-demand service whose socket callers get
// once it runs the current configuration.

#include "vadodor/tasks/service_task.h"
#include "vadodor_antispam_ipc.pb.h"

class cf_antispam_task_t : public cf_service_task_t<cf_antispam_task_t, ox::Antispam2VadodorMessage, ox::Vadodor2AntispamMessage> {
public:
    // `actual_socket` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_antispam_task_t>;
    explicit cf_antispam_task_t(cf_inventory_t& inventory);

    void handle(ox::Antispam2VadodorMessage& message) override;
};
