/*
 * Parses each frame of the Update process and routes it: progress goes to the update hub,
 * installation requests go to the installer member, and statistics go to the stat hub. On attach,
 * the active configuration's update section is pushed without being asked for. The process's pid
 * serves as the attempt's identity in every hub call. The process is announced to the app-info hub
 * once, on its first valid progress report.
 */
#include "vadodor/tasks/update_task.h"

#include "cf_config_bundle.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/component_records.h"
#include "vadodor/update_hub.h"

void cf_update_task_t::handle_message(google::protobuf::io::ZeroCopyInputStream* stream)
{
    ox::Update2VadodorMessage message;
    // A frame that does not parse is rejected before any tag is looked at.
    if (!message.ParseFromZeroCopyStream(stream))
        cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
    switch (message.tag()) {
    case ox::Update2VadodorMessage::MY_PROGRESS_NOTIFICATION:
        return handle_progress(message);
    case ox::Update2VadodorMessage::INSTALL_UPDATES_REQUEST:
        return install_(this, message, true);
    case ox::Update2VadodorMessage::MY_STAT_NOTIFICATION:
        return inventory().stat_hub().publish(cf_stat_carrier(app(), pid(), message));
    }
    // Every tag not handled above ends here and is reported by name.
    cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, ox::Update2VadodorMessage::MessageTag_Name(message.tag()));
}

void cf_update_task_t::handle_progress(const ox::Update2VadodorMessage& message)
{
    // A report must carry check, download or both; with both, check is applied first and download
    // second, so the hub ends in the DOWNLOADING stage with only the download part kept.
    if (!message.has_check() && !message.has_download())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "MY_PROGRESS_NOTIFICATION");
    cf_update_hub_t& hub = inventory().update_hub();
    if (message.has_check())
        hub.check_progress(pid(), message.check());
    if (message.has_download())
        hub.download_progress(pid(), message.download());
    // Reached only after a valid report, so a process that never reports progress is never
    // announced.
    if (info_published_)
        return;
    ox::AppInfo info;
    info.set_app(app());
    info.set_pid(pid());
    inventory().appinfo_hub().publish(info);
    info_published_ = true;
}

void cf_update_task_t::on_started()
{
    ox::Vadodor2UpdateMessage context;
    context.set_tag(ox::Vadodor2UpdateMessage::USE_CONTEXT);
    *context.mutable_config() = inventory().config_store().active()->bundle().update();
    cf_ipc_trace(*this, "<-- USE_CONTEXT");
    async_send_message(context);
}

void cf_update_task_t::on_terminated(bool shutting_down, ox::ErrorCode exit_code)
{
    // A termination during daemon shutdown leaves the hub's attempt as it is.
    if (!shutting_down)
        inventory().update_hub().finish(pid(), exit_code);
}
