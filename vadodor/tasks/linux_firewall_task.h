#pragma once
// The Linux firewall's task: its configuration and info, its network
// incidents, and the gateway's socket.

#include "vadodor/tasks/pair_task.h"
#include "vadodor_linux_firewall_ipc.pb.h"

class cf_linux_firewall_task_t : public cf_pair_task_t<cf_linux_firewall_task_t, ox::Firewall2VadodorMessage,
                                                       ox::Vadodor2FirewallMessage> {
private:
    friend cf_shared_task_t<cf_linux_firewall_task_t>;
    explicit cf_linux_firewall_task_t(cf_inventory_t& inventory);

    void handle(ox::Firewall2VadodorMessage& message) override;
};
