/*
 * Serves the mesh daemon's task and its per-channel sockets. get_socket asks the daemon only for
 * the first waiter of a channel, and CREATE_CHANNEL_RESPONSE answers every waiter of that channel.
 * Waiters still queued when the daemon ends outside shutdown fail with its exit code.
 */
#include "vadodor/tasks/meshd_task.h"

#include "vadodor/tasks/get_service.h"

cf_meshd_task_t::cf_meshd_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_MESHD) {}

void cf_meshd_task_t::handle(ox::MeshD2VadodorMessage& message)
{
    using in = ox::MeshD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::CREATE_CHANNEL_RESPONSE:
        return handle_channel_answer(message);
    case in::GET_SE_REQUEST:
        return run<cf_get_se_t>(message);
    default:
        break;
    }
    unexpected(message);
}

void cf_meshd_task_t::get_socket(const channel_socket_callback_t& callback, ox::MeshDChannel channel)
{
    // A channel that already has a request in flight needs no second one; this caller is served by
    // that answer.
    if (!channel_waiters_.add(channel, callback))
        return;
    ox::Vadodor2MeshDMessage request;
    request.set_tag(ox::Vadodor2MeshDMessage::CREATE_CHANNEL_REQUEST);
    request.set_channel(channel);
    async_send_message(request);
}

void cf_meshd_task_t::handle_channel_answer(const ox::MeshD2VadodorMessage& message)
{
    // A response needs a channel and either a socket or an error; anything else is a protocol
    // violation.
    if (!message.has_channel() || (!message.has_channel_socket() && !message.has_error()))
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "CREATE_CHANNEL_RESPONSE");
    channel_waiters_.answer(message.channel(), cf_make_exception_ptr(message.error()), message.channel_socket());
}

void cf_meshd_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    if (!shutting_down)
        channel_waiters_.fail(exit_code);
}
