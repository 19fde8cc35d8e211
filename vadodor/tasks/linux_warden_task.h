#pragma once
// The Linux file guard's task: its configuration and info, and the file
// checker's socket for the users whose files it guards.

#include "vadodor/tasks/pair_task.h"
#include "vadodor_linux_warden_ipc.pb.h"

class cf_linux_warden_task_t : public cf_pair_task_t<cf_linux_warden_task_t, ox::LinuxWarden2VadodorMessage,
                                                     ox::Vadodor2LinuxWardenMessage> {
private:
    friend cf_shared_task_t<cf_linux_warden_task_t>;
    explicit cf_linux_warden_task_t(cf_inventory_t& inventory);

    void handle(ox::LinuxWarden2VadodorMessage& message) override;
};
