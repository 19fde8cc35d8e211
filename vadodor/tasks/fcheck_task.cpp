#include "vadodor/tasks/fcheck_task.h"

#include "vadodor/appinfo_hub.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/check_token.h"
#include "vadodor/tasks/component_records.h"
#include "vadodor/tasks/get_se.h"
#include "vadodor/tasks/my_config.h"
#include "vadodor/tasks/socket_waiters.h"
#include "vadodor/threats_hub.h"
#include "vadodor_fcheck_ipc.pb.h"

cf_fcheck_task_t::cf_fcheck_task_t(cf_inventory_t& inventory) : cf_shared_task_t(inventory, ox::APP_FILE_CHECK) {}

cf_fcheck_task_t::~cf_fcheck_task_t() = default;

void cf_fcheck_task_t::handle_message(google::protobuf::io::ZeroCopyInputStream* stream)
{
    using in_t = ox::FCheck2VadodorMessage;
    in_t message;
    if (!message.ParseFromZeroCopyStream(stream))
        cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
    switch (message.tag()) {
    case in_t::GET_CONFIG_REQUEST:
        cf_send_my_config(*this, ox::Vadodor2FCheckMessage::default_instance());
        appinfo_subscription_.filter = ox::APP_SCAN_ENGINE;
        return appinfo_subscription_.subscribe(*this);
    case in_t::MY_INFO_NOTIFICATION:
        return inventory().appinfo_hub().publish(cf_info_carrier(app(), pid(), message));
    case in_t::MY_STAT_NOTIFICATION:
        return inventory().stat_hub().publish(cf_stat_carrier(app(), pid(), message));
    case in_t::MY_THREATS_NOTIFICATION:
        return handle_threats(message);
    case in_t::CREATE_SOCKET_RESPONSE:
        return handle_socket_answer(message);
    case in_t::GET_SE_REQUEST:
        return cf_get_se_t<cf_fcheck_task_t>()(this, message, true);
    case in_t::CHECK_TOKEN_REQUEST:
        return cf_check_token_t<cf_fcheck_task_t>()(this, message, true);
    default:
        // Mesh channels are served by a part the daemon does not have yet.
        cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, in_t::MessageTag_Name(message.tag()));
    }
}

void cf_fcheck_task_t::get_socket(const uid_socket_callback_t& callback, unsigned uid)
{
    uid_waiters_.emplace(uid, callback);
    if (uid_waiters_.count(uid) != 1)
        return;
    ox::Vadodor2FCheckMessage request;
    request.set_tag(ox::Vadodor2FCheckMessage::CREATE_SOCKET_REQUEST);
    request.set_uid(uid);
    async_send_message(request);
}

void cf_fcheck_task_t::handle_socket_answer(const ox::FCheck2VadodorMessage& message)
{
    if (!message.has_uid() || (!message.has_client_socket() && !message.has_error()))
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "CREATE_SOCKET_RESPONSE");
    std::exception_ptr failure = cf_make_exception_ptr(message.error());
    // Callbacks may ask again for the same user; such a caller waits for a new
    // answer, so the callers of this answer are taken out first.
    auto [first, last] = uid_waiters_.equal_range(message.uid());
    std::vector<uid_socket_callback_t> callers;
    for (auto entry = first; entry != last; ++entry)
        callers.push_back(std::move(entry->second));
    uid_waiters_.erase(first, last);
    for (const auto& callback : callers)
        callback(failure, message.client_socket(), message.uid());
}

void cf_fcheck_task_t::handle_threats(const ox::FCheck2VadodorMessage& message)
{
    if (message.threat_size() == 0)
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "MY_THREATS_NOTIFICATION");
    inventory().threats_hub().publish(app(), message.threat());
}

void cf_fcheck_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    if (shutting_down)
        return;
    std::exception_ptr failure = cf_service_ended(exit_code);
    auto callers = std::move(uid_waiters_);
    uid_waiters_.clear();
    for (const auto& [uid, callback] : callers)
        callback(failure, {}, uid);
    inventory().threats_hub().remove_emitter(app());
}
