/*
 * Drives the file checker's task. Each incoming message is dispatched by its tag, and socket
 * requests made for callers are matched by user id to the checker's CREATE_SOCKET_RESPONSE. The
 * uid waiters gather callers per id so that one request serves them all, and either the response
 * or the process's exit settles them. Threats the checker reports go to the threats hub under its
 * application, and that emitter is removed when the process ends outside a shutdown.
 */
#include "vadodor/tasks/fcheck_task.h"

#include "vadodor/tasks/check_token.h"
#include "vadodor/tasks/get_meshd.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/threats_hub.h"

cf_fcheck_task_t::cf_fcheck_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_FILE_CHECK)
{
    appinfo_subscription_.filter = ox::APP_SCAN_ENGINE;
}

void cf_fcheck_task_t::handle(ox::FCheck2VadodorMessage& message)
{
    using in = ox::FCheck2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return appinfo_subscription_.subscribe(*this);
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::MY_THREATS_NOTIFICATION:
        return handle_threats(message);
    case in::CREATE_SOCKET_RESPONSE:
        return handle_socket_answer(message);
    case in::GET_SE_REQUEST:
        return run<cf_get_se_t>(message);
    case in::CHECK_TOKEN_REQUEST:
        return run<cf_check_token_t>(message);
    case in::GET_MESHD_REQUEST:
        return run<cf_get_meshd_t>(message);
    default:
        break;
    }
    unexpected(message);
}

void cf_fcheck_task_t::get_socket(const uid_socket_callback_t& callback, unsigned uid)
{
    // A false return leaves this caller queued behind a request already sent for the same uid.
    if (!uid_waiters_.add(uid, callback))
        return;
    ox::Vadodor2FCheckMessage request;
    request.set_tag(ox::Vadodor2FCheckMessage::CREATE_SOCKET_REQUEST);
    request.set_uid(uid);
    async_send_message(request);
}

void cf_fcheck_task_t::handle_socket_answer(const ox::FCheck2VadodorMessage& message)
{
    // A response must name its uid and carry either a socket or an error; without the uid no
    // waiter could be found.
    if (!message.has_uid() || (!message.has_client_socket() && !message.has_error()))
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "CREATE_SOCKET_RESPONSE");
    uid_waiters_.answer(message.uid(), cf_make_exception_ptr(message.error()), message.client_socket());
}

void cf_fcheck_task_t::handle_threats(const ox::FCheck2VadodorMessage& message)
{
    if (message.threat_size() == 0)
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "MY_THREATS_NOTIFICATION");
    inventory().threats_hub().publish(app(), message.threat());
}

void cf_fcheck_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    // During shutdown the waiters and the threats emitter are left untouched.
    if (shutting_down)
        return;
    uid_waiters_.fail(exit_code);
    inventory().threats_hub().remove_emitter(app());
}
