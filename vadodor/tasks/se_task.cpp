#include "vadodor/tasks/se_task.h"

#include "se_appinfo.pb.h"
#include "se_config.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/component_records.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/my_config.h"
#include "vadodor_se_ipc.pb.h"

cf_se_task_t::cf_se_task_t(cf_inventory_t& inventory) : cf_shared_task_t(inventory, ox::APP_SCAN_ENGINE) {}

void cf_se_task_t::handle_message(google::protobuf::io::ZeroCopyInputStream* stream)
{
    ox::SE2VadodorMessage message;
    if (!message.ParseFromZeroCopyStream(stream))
        cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
    switch (message.tag()) {
    case ox::SE2VadodorMessage::GET_CONFIG_REQUEST:
        return cf_send_my_config(*this, ox::Vadodor2SEMessage::default_instance());
    case ox::SE2VadodorMessage::MY_INFO_NOTIFICATION:
        return handle_info(message);
    case ox::SE2VadodorMessage::MY_STAT_NOTIFICATION:
        return inventory().stat_hub().publish(cf_stat_carrier(app(), pid(), message));
    }
    cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, ox::SE2VadodorMessage::MessageTag_Name(message.tag()));
}

void cf_se_task_t::handle_info(ox::SE2VadodorMessage& message)
{
    ox::AppInfo info = cf_info_carrier(app(), pid(), message);
    reported_revision_ = info.config_revision();
    engine_ready_ = info.GetExtension(ox::se_info).has_core_fingerprint();
    inventory().appinfo_hub().publish(info);
    if (!socket_waiters_.empty() && config_current())
        socket_waiters_.answer(service_socket());
}

void cf_se_task_t::get_socket(const socket_callback_t& callback)
{
    if (config_current())
        return callback(nullptr, service_socket());
    socket_waiters_.push(callback);
}

bool cf_se_task_t::config_current() const
{
    return is_alive() && engine_ready_ && reported_revision_ != 0 &&
           static_cast<int>(reported_revision_) == inventory().config_store().revision(app());
}

std::string cf_se_task_t::service_socket() const
{
    const auto* config =
        static_cast<const ox::SEConfig*>(cf_bundle_get_config(*inventory().config_store().active(), app()));
    return config->actual_socket();
}

void cf_se_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    if (!shutting_down)
        socket_waiters_.fail(exit_code);
}
