#pragma once
// The lookup daemon's task: an on-demand service whose socket callers get
// once it runs the current configuration. It reports no info record.

#include "vadodor/tasks/service_task.h"
#include "vadodor_lookupd_ipc.pb.h"

class cf_lookupd_task_t : public cf_service_task_t<cf_lookupd_task_t, ox::LookupD2VadodorMessage, ox::Vadodor2LookupDMessage> {
public:
    // `socket_path` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_lookupd_task_t>;
    explicit cf_lookupd_task_t(cf_inventory_t& inventory);

    void handle(ox::LookupD2VadodorMessage& message) override;
};
