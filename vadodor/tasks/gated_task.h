#pragma once
// The gateway's task: an on-demand service whose socket callers get once it
// runs the current configuration, and whose certificate callers share one
// request to the gateway. It publishes the gateway's incidents, answers its
// requests for other services' sockets and carries its questions to the user.

#include "vadodor/tasks/question.h"
#include "vadodor/tasks/service_task.h"
#include "vadodor_gated_ipc.pb.h"

class cf_gated_task_t
    : public cf_service_task_t<cf_gated_task_t, ox::GateD2VadodorMessage, ox::Vadodor2GateDMessage> {
public:
    // Queues the caller for the gateway's certificate and, when no request is
    // outstanding, asks the gateway. The callback runs once: with the
    // gateway's answer, or with the exit code when the process ends first.
    // Called by the monitor on a task that is not stopping.
    void get_certificate(const socket_callback_t& callback);
    // `client_socket_path` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_gated_task_t>;
    explicit cf_gated_task_t(cf_inventory_t& inventory);

    void handle(ox::GateD2VadodorMessage& message) override;
    void handle_certificate(const ox::GateD2VadodorMessage& message);
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;

    cf_socket_waiters_t certificate_waiters_;
    cf_question_t<cf_gated_task_t> questions_;
};
