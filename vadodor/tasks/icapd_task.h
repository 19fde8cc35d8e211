#pragma once
// The ICAP filter's task: its configuration, info, statistics and network
// incidents, the network checker's, cloud and lookup sockets, and the
// daemon's own info from its first configuration request on.

#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor_icapd_ipc.pb.h"

class cf_icapd_task_t
    : public cf_pair_task_t<cf_icapd_task_t, ox::ICAPD2VadodorMessage, ox::Vadodor2ICAPDMessage> {
private:
    friend cf_shared_task_t<cf_icapd_task_t>;
    explicit cf_icapd_task_t(cf_inventory_t& inventory);

    void handle(ox::ICAPD2VadodorMessage& message) override;

    cf_appinfo_subscription_t<cf_icapd_task_t> appinfo_subscription_;
};
