#pragma once
// The task of the Update component, the process of one update attempt. The
// component does not ask for its configuration: it is sent as soon as the
// process is attached. Its progress goes to the update hub, which also learns
// how the process ended; its installation requests go to the hub's installer.

#include "vadodor/tasks/install_updates.h"
#include "vadodor/tasks/shared_task.h"
#include "vadodor_update_ipc.pb.h"

class cf_update_task_t : public cf_shared_task_t<cf_update_task_t> {
public:
    using in_message_t = ox::Update2VadodorMessage;
    using out_message_t = ox::Vadodor2UpdateMessage;

protected:
    void handle_message(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_started() override;
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;

private:
    friend cf_shared_task_t<cf_update_task_t>;
    explicit cf_update_task_t(cf_inventory_t& inventory) : cf_shared_task_t(inventory, ox::APP_UPDATE) {}

    void handle_progress(const ox::Update2VadodorMessage& message);

    bool info_published_ = false;
    cf_install_updates_t<cf_update_task_t> install_;
};
