#pragma once
// The cloud daemon's task: an on-demand service whose socket callers get once
// it runs the current configuration. It reports no info record, and is fed
// the scan engine's info from its first configuration request on.

#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/service_task.h"
#include "vadodor_cloudd_ipc.pb.h"

class cf_cloudd_task_t
    : public cf_service_task_t<cf_cloudd_task_t, ox::CloudD2VadodorMessage, ox::Vadodor2CloudDMessage> {
public:
    // `client_socket_path` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_cloudd_task_t>;
    explicit cf_cloudd_task_t(cf_inventory_t& inventory);

    void handle(ox::CloudD2VadodorMessage& message) override;

    cf_appinfo_subscription_t<cf_cloudd_task_t> appinfo_subscription_;
};
