#pragma once
// The SMB share guard's task: its configuration, info and statistics, the file
// checker's socket, a token for its process, and the scan engine's info from
// its first configuration request on.

#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/component_token.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor_smb_warden_ipc.pb.h"

class cf_smb_warden_task_t : public cf_pair_task_t<cf_smb_warden_task_t, ox::SMBWarden2VadodorMessage,
                                                   ox::Vadodor2SMBWardenMessage> {
private:
    friend cf_shared_task_t<cf_smb_warden_task_t>;
    explicit cf_smb_warden_task_t(cf_inventory_t& inventory);

    void handle(ox::SMBWarden2VadodorMessage& message) override;

    cf_appinfo_subscription_t<cf_smb_warden_task_t> appinfo_subscription_;
    cf_component_token_t token_;
};
