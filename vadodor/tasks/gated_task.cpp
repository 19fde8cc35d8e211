/*
 * Serves the gateway daemon as a service whose socket is the client socket path of its
 * configuration, recorded after each configuration answer. Besides its own reports and incidents,
 * it hands the daemon's requests for other services to commands and passes question requests and
 * cancels to questions_. For callers of get_certificate it fetches a certificate from the daemon,
 * keeping one request outstanding however many callers queue.
 */
#include "vadodor/tasks/gated_task.h"

#include "gated_config.pb.h"
#include "vadodor/tasks/get_service.h"

cf_gated_task_t::cf_gated_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_GATED) {}

void cf_gated_task_t::handle(ox::GateD2VadodorMessage& message)
{
    using in = ox::GateD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return record_socket_file(service_socket());
    case in::MY_INFO_NOTIFICATION:
        return accept_info(info_carrier(message));
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::MY_INCIDENTS_NOTIFICATION:
        return publish_incidents(message);
    case in::GET_NCHECK_REQUEST:
        return run<cf_get_ncheck_t>(message);
    case in::GET_MAILD_REQUEST:
        return run<cf_get_maild_t>(message);
    case in::GET_CLOUDD_REQUEST:
        return run<cf_get_cloudd_t>(message);
    case in::GET_LOOKUPD_REQUEST:
        return run<cf_get_lookupd_t>(message);
    case in::GET_CERTIFICATE_RESPONSE:
        return handle_certificate(message);
    case in::QUESTION_REQUEST:
        return questions_.request(*this, message);
    case in::QUESTION_CANCEL:
        return questions_.cancel(message);
    default:
        break;
    }
    unexpected(message);
}

void cf_gated_task_t::get_certificate(const socket_callback_t& callback)
{
    certificate_waiters_.push(callback);
    // Only the first waiter sends the request; later ones join the queue and take the same answer.
    if (certificate_waiters_.size() != 1)
        return;
    ox::Vadodor2GateDMessage request;
    request.set_tag(ox::Vadodor2GateDMessage::GET_CERTIFICATE_REQUEST);
    async_send_message(request);
}

void cf_gated_task_t::handle_certificate(const ox::GateD2VadodorMessage& message)
{
    if (message.has_certificate())
        return certificate_waiters_.answer(message.certificate());
    // A response carrying neither a certificate nor an error is a protocol violation.
    if (!message.has_error())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "GET_CERTIFICATE_RESPONSE");
    // With an error, the waiters receive it together with an empty value.
    certificate_waiters_.answer(cf_make_exception_ptr(message.error()), {});
}

void cf_gated_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    // The base service task is notified first, then the certificate waiters.
    cf_service_task_t::on_terminated(shutting_down, exit_code);
    // During shutdown the waiters are left as they are; otherwise they fail with the process's
    // exit code.
    if (!shutting_down)
        certificate_waiters_.fail(exit_code);
}

std::string cf_gated_task_t::service_socket() const
{
    return active_config<ox::GateDConfig>().client_socket_path();
}
