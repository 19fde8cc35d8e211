#pragma once
// The mesh daemon's task: its configuration and info, the scan engine's
// socket, and the socket of each channel, which it asks the mesh daemon to
// open on behalf of every caller of that channel.

#include "vadodor/socket_callback.h"
#include "vadodor/tasks/keyed_waiters.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor_meshd_ipc.pb.h"

class cf_meshd_task_t
    : public cf_pair_task_t<cf_meshd_task_t, ox::MeshD2VadodorMessage, ox::Vadodor2MeshDMessage> {
public:
    // Queues the caller for the channel's socket and, when no request for that
    // channel is outstanding, sends CREATE_CHANNEL_REQUEST. The callback runs
    // once: with the mesh daemon's answer, or with the exit code when the
    // process ends first. Called by the monitor on a task that is not stopping.
    void get_socket(const channel_socket_callback_t& callback, ox::MeshDChannel channel);

private:
    friend cf_shared_task_t<cf_meshd_task_t>;
    explicit cf_meshd_task_t(cf_inventory_t& inventory);

    void handle(ox::MeshD2VadodorMessage& message) override;
    void handle_channel_answer(const ox::MeshD2VadodorMessage& message);
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;

    cf_keyed_waiters_t<ox::MeshDChannel> channel_waiters_;
};
