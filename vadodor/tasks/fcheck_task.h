#pragma once
// The file checker's task: answers its configuration request and publishes
// its info, statistics and threats; asks the file checker for one socket per
// user id on behalf of every caller of that id; answers the file checker's
// requests for the scan engine, a mesh channel and a client's token; and
// feeds it the scan engine's info.

#include <memory>

#include "vadodor/socket_callback.h"
#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/keyed_waiters.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor_fcheck_ipc.pb.h"

class cf_fcheck_task_t
    : public cf_pair_task_t<cf_fcheck_task_t, ox::FCheck2VadodorMessage, ox::Vadodor2FCheckMessage> {
public:
    // Queues the caller for the user's socket and, when no request for that
    // user is outstanding, sends CREATE_SOCKET_REQUEST. The callback runs once:
    // with the file checker's answer, or with the exit code when the process
    // ends first. Called by the monitor on a task that is not stopping.
    void get_socket(const uid_socket_callback_t& callback, unsigned uid);

private:
    friend cf_shared_task_t<cf_fcheck_task_t>;
    explicit cf_fcheck_task_t(cf_inventory_t& inventory);

    void handle(ox::FCheck2VadodorMessage& message) override;
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;

    void handle_socket_answer(const ox::FCheck2VadodorMessage& message);
    void handle_threats(const ox::FCheck2VadodorMessage& message);

    cf_keyed_waiters_t<unsigned> uid_waiters_;
    // From the first configuration answer on, the scan engine's info goes to
    // the file checker.
    cf_appinfo_subscription_t<cf_fcheck_task_t> appinfo_subscription_;
};
