#pragma once
// The VPN daemon's task: an on-demand service whose socket callers get once
// it runs the current configuration. Its info must carry the state of the
// mode it runs in.

#include "vadodor/tasks/service_task.h"
#include "vadodor_vpnd_ipc.pb.h"

class cf_vpnd_task_t : public cf_service_task_t<cf_vpnd_task_t, ox::VPND2VadodorMessage, ox::Vadodor2VPNDMessage> {
public:
    // `client_socket_path` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_vpnd_task_t>;
    explicit cf_vpnd_task_t(cf_inventory_t& inventory);

    void handle(ox::VPND2VadodorMessage& message) override;
};
