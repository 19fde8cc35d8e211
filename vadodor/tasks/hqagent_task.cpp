/*
 * Relays the central-server requests to the agent and completes them from its answers. Connect and
 * disconnect each keep one waiting callback, and puts keep a FIFO queue because the agent answers
 * puts in order; each completion is moved out of its slot before it runs. Notifications from the
 * agent go to the hq store, the message hub, the appinfo hub and the update hub, tagged with the
 * agent's pid where needed. When the agent ends outside shutdown, every waiting callback is
 * completed with an error made from its exit code, and a running scan is reported ended.
 */
#include "vadodor/tasks/hqagent_task.h"

#include <boost/algorithm/string/join.hpp>

#include "common/name_escape.h"
#include "generic_appinfo.pb.h"
#include "hqconnection.pb.h"
#include "vadodor/hq_store.h"
#include "vadodor/message_hub.h"
#include "vadodor/tasks/get_fcheck.h"
#include "vadodor/update_hub.h"

namespace {

// The completion that an exit code makes for a request left unanswered: an
// agent that ends, even with status 0, has done none of it.
std::exception_ptr exit_error(ox::ErrorCode code)
{
    // Only EC_OK is mapped: an agent that exits with EC_OK still fails its waiters with
    // EC_UNEXPECTED_ERROR, while any other code, such as EC_INTERRUPTED_BY_USER, is passed through
    // unchanged.
    return cf_make_exception_ptr(cf_make_error_code(code == ox::EC_OK ? ox::EC_UNEXPECTED_ERROR : code));
}

// "OK", or the error's text, which the agent (or its server) chose.
std::string status_text(const ox::HQAgent2VadodorMessage& message)
{
    if (!message.has_error())
        return "OK";
    // The error's own `what` is preferred; without it the generic text for the code is used, and
    // either one passes through cf_peer_text.
    return cf_peer_text(message.error().has_what() ? message.error().what() : cf_error_text(message.error().code()));
}

} // namespace

cf_hqagent_task_t::cf_hqagent_task_t(cf_inventory_t& inventory) : cf_pair_task_t(inventory, ox::APP_HQAGENT) {}

void cf_hqagent_task_t::connect_to_hq(const ox::HQConnection& connection, callback_t callback)
{
    connect_callback_ = std::move(callback);
    ox::Vadodor2HQAgentMessage request;
    *request.mutable_hq_data() = connection;
    trace("<-- CONNECT_TO_HQ_REQUEST");
    send(ox::Vadodor2HQAgentMessage::CONNECT_TO_HQ_REQUEST, std::move(request));
}

void cf_hqagent_task_t::disconnect_from_hq(callback_t callback)
{
    // std::exchange empties the slot before the call, so the connect's own response, if it arrives
    // later, finds no callback and is only traced.
    if (callback_t interrupted = std::exchange(connect_callback_, nullptr))
        interrupted(cf_make_exception_ptr(cf_make_error_code(ox::EC_INTERRUPTED_BY_USER)));
    disconnect_callback_ = std::move(callback);
    trace("<-- DISCONNECT_FROM_HQ_REQUEST");
    send(ox::Vadodor2HQAgentMessage::DISCONNECT_FROM_HQ_REQUEST);
}

void cf_hqagent_task_t::put_hq_config(const cf_lex_map_t& tree, callback_t callback)
{
    ox::Vadodor2HQAgentMessage request;
    tree.to_proto(request.mutable_lexmap());
    // Queued at the back while on_put_response completes the front, so the n-th response completes
    // the n-th put.
    put_callbacks_.push_back(std::move(callback));
    trace("<-- PUT_HQ_CONFIG_REQUEST " + boost::algorithm::join(tree.keys(), ", "));
    send(ox::Vadodor2HQAgentMessage::PUT_HQ_CONFIG_REQUEST, std::move(request));
}

void cf_hqagent_task_t::handle(ox::HQAgent2VadodorMessage& message)
{
    using in = ox::HQAgent2VadodorMessage;
    // Every case returns, so only a tag with no case reaches unexpected.
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return subscribe(message);
    case in::MY_INFO_NOTIFICATION:
        trace("--> MY_INFO_NOTIFICATION");
        return publish_info(message);
    case in::GET_FCHECK_REQUEST:
        trace("--> GET_FCHECK_REQUEST");
        return run<cf_get_fcheck_t>(message);
    case in::HQSCAN_NOTIFICATION:
        return on_hqscan(message);
    case in::CONNECT_TO_HQ_RESPONSE:
        return on_connect_response(message);
    case in::DISCONNECT_FROM_HQ_RESPONSE:
        return on_disconnect_response(message);
    case in::PUT_HQ_CONFIG_RESPONSE:
        return on_put_response(message);
    case in::HQ_CONFIG_NOTIFICATION:
        return on_server_config(message);
    case in::HQ_ADMIN_MESSAGE_NOTIFICATION:
        return on_admin_message(message);
    case in::UPDATE_PROGRESS_NOTIFICATION:
        return on_update_progress(message);
    case in::UPDATE_ERROR_NOTIFICATION:
        return on_update_error(message);
    case in::INSTALL_UPDATES_REQUEST:
        return install_updates(message);
    default:
        break;
    }
    unexpected(message);
}

void cf_hqagent_task_t::subscribe(ox::HQAgent2VadodorMessage& message)
{
    // A GET_CONFIG_REQUEST is what starts republishing: the configuration answer goes out first,
    // then the subscriptions are set up, and the update subscription is handed the request itself.
    answer_config();
    appinfo_subscription_.subscribe(*this);
    incidents_subscription_.subscribe(*this);
    stat_subscription_.subscribe(*this);
    threats_subscription_.subscribe(*this);
    update_subscription_(this, message, true);
}

void cf_hqagent_task_t::on_connect_response(const ox::HQAgent2VadodorMessage& message)
{
    trace("--> CONNECT_TO_HQ_RESPONSE " + status_text(message));
    // A connect response with no waiting callback, for example after disconnect_from_hq has
    // completed it, is only traced; disconnect and put responses without a waiter throw a protocol
    // violation instead.
    if (callback_t callback = std::exchange(connect_callback_, nullptr))
        callback(message.has_error() ? cf_make_exception_ptr(message.error()) : nullptr);
}

void cf_hqagent_task_t::on_disconnect_response(const ox::HQAgent2VadodorMessage& message)
{
    trace("--> DISCONNECT_FROM_HQ_RESPONSE");
    // Clearing the slot before the call lets the callback start a new disconnect without its
    // callback being overwritten.
    callback_t callback = std::exchange(disconnect_callback_, nullptr);
    if (!callback)
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "DISCONNECT_FROM_HQ_RESPONSE");
    callback(message.has_error() ? cf_make_exception_ptr(message.error()) : nullptr);
}

void cf_hqagent_task_t::on_put_response(const ox::HQAgent2VadodorMessage& message)
{
    trace("--> PUT_HQ_CONFIG_RESPONSE " + status_text(message));
    if (put_callbacks_.empty())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "PUT_HQ_CONFIG_RESPONSE");
    // Moved out and popped before the call, so a callback that issues another put leaves the queue
    // in order.
    callback_t callback = std::move(put_callbacks_.front());
    put_callbacks_.pop_front();
    callback(message.has_error() ? cf_make_exception_ptr(message.error()) : nullptr);
}

void cf_hqagent_task_t::on_server_config(const ox::HQAgent2VadodorMessage& message)
{
    if (!message.has_lexmap())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "HQ_CONFIG_NOTIFICATION");
    trace("--> HQ_CONFIG_NOTIFICATION");
    inventory().hq_store().on_hq_config(cf_lex_map_t(message.lexmap()));
}

void cf_hqagent_task_t::on_admin_message(const ox::HQAgent2VadodorMessage& message)
{
    if (!message.has_admin_message())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "HQ_ADMIN_MESSAGE_NOTIFICATION");
    trace("--> HQ_ADMIN_MESSAGE_NOTIFICATION");
    inventory().message_hub().publish(message.admin_message());
}

void cf_hqagent_task_t::on_hqscan(const ox::HQAgent2VadodorMessage& message)
{
    trace("--> HQSCAN_NOTIFICATION");
    // An error means the scan ended; it is reported with the agent's pid and the agent's error
    // code, and no AppInfo is published.
    if (message.has_error()) {
        hqscan_running_ = false;
        cf_appinfo_hub_t::report_terminated(ox::APP_HQSCAN, pid(), message.error().code());
        return;
    }
    ox::AppInfo info;
    info.set_app(ox::APP_HQSCAN);
    info.set_pid(pid());
    info.set_config_revision(0);
    ox::GenericAppInfo* generic = info.MutableExtension(ox::generic_info);
    generic->set_exe_path("");
    generic->set_uid(0);
    inventory().appinfo_hub().publish(info);
    // Remembered so that on_terminated can report the scan ended if the agent dies before an error
    // notification arrives.
    hqscan_running_ = true;
}

void cf_hqagent_task_t::on_update_progress(const ox::HQAgent2VadodorMessage& message)
{
    if (!message.has_progress())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "UPDATE_PROGRESS_NOTIFICATION");
    trace("--> UPDATE_PROGRESS_NOTIFICATION");
    inventory().update_hub().hq_download_progress(pid(), message.progress());
}

void cf_hqagent_task_t::on_update_error(const ox::HQAgent2VadodorMessage& message)
{
    if (!message.has_error())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "UPDATE_ERROR_NOTIFICATION");
    trace("--> UPDATE_ERROR_NOTIFICATION");
    // An update error ends the hub's work for this pid with the agent's code; on_terminated uses
    // finish instead of hq_finish.
    inventory().update_hub().hq_finish(pid(), message.error().code());
}

void cf_hqagent_task_t::install_updates(ox::HQAgent2VadodorMessage& message)
{
    trace("--> INSTALL_UPDATES_REQUEST");
    install_(this, message, true);
}

void cf_hqagent_task_t::on_terminated(bool shutting_down, ox::ErrorCode code)
{
    // During shutdown nothing is completed or reported here.
    if (shutting_down)
        return;
    // One error object serves every waiter below.
    const std::exception_ptr error = exit_error(code);
    if (callback_t callback = std::exchange(connect_callback_, nullptr))
        callback(error);
    // Puts are failed oldest first, the same order in which their responses would have come.
    while (!put_callbacks_.empty()) {
        callback_t callback = std::move(put_callbacks_.front());
        put_callbacks_.pop_front();
        callback(error);
    }
    if (callback_t callback = std::exchange(disconnect_callback_, nullptr))
        callback(error);
    // The flag is read and cleared in one step; a scan that was running is reported with
    // EC_UNEXPECTED_ERROR rather than the exit code.
    if (std::exchange(hqscan_running_, false))
        cf_appinfo_hub_t::report_terminated(ox::APP_HQSCAN, pid(), ox::EC_UNEXPECTED_ERROR);
    // The update hub gets the raw exit code, EC_OK included, unlike the callbacks, which get the
    // mapped error.
    inventory().update_hub().finish(pid(), code);
}

void cf_hqagent_task_t::send(ox::Vadodor2HQAgentMessage::MessageTag tag, ox::Vadodor2HQAgentMessage&& message)
{
    message.set_tag(tag);
    async_send_message(message);
}

void cf_hqagent_task_t::trace(const std::string& line) const
{
    // The level is checked first so the line is not built when Debug is off.
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, name() + ": " + line);
}
