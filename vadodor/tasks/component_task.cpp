/*
 * Gives any component a generic handler built on reflection. Each frame is parsed into a fresh
 * message of the component's own type, and the name of its tag enum value is read. Only the three
 * tags every component shares are served: the configuration is sent using the daemon's message
 * type, and info and statistics are wrapped in carriers and published on their hubs.
 */
#include "vadodor/tasks/component_task.h"

#include "vadodor/appinfo_hub.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/component_pairs.h"
#include "vadodor/tasks/component_records.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/my_config.h"

cf_component_task_t::cf_component_task_t(cf_inventory_t& inventory, ox::Application app,
                                         const google::protobuf::Message& pair)
    : cf_task_t(inventory, app), pair_(pair)
{
}

void cf_component_task_t::handle_message(google::protobuf::io::ZeroCopyInputStream* stream)
{
    // New() on the stored default instance yields an empty message of the component's type, owned
    // here.
    std::unique_ptr<google::protobuf::Message> message(pair_.New());
    if (!message->ParseFromZeroCopyStream(stream))
        cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
    const google::protobuf::FieldDescriptor* tag_field = message->GetDescriptor()->FindFieldByName("tag");
    // Dispatch compares enum value names, so it works for every pair whose tag values share these
    // names.
    const std::string& tag = message->GetReflection()->GetEnum(*message, tag_field)->name();
    if (tag == "GET_CONFIG_REQUEST")
        cf_send_my_config(*this, *cf_daemon_message(app()));
    else if (tag == "MY_INFO_NOTIFICATION")
        inventory().appinfo_hub().publish(cf_info_carrier(app(), pid(), *message));
    else if (tag == "MY_STAT_NOTIFICATION")
        inventory().stat_hub().publish(cf_stat_carrier(app(), pid(), *message));
    else
        cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, tag);
}
