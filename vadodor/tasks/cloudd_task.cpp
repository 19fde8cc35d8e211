/*
 * Serves the cloud daemon as an on-demand service whose socket is the client socket path of the
 * active configuration. That path is recorded after each configuration answer, and from then on
 * the daemon is subscribed to info.
 */
#include "vadodor/tasks/cloudd_task.h"

#include "cloudd_config.pb.h"

cf_cloudd_task_t::cf_cloudd_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_CLOUDD)
{
    // Only the scan engine's info passes this filter.
    appinfo_subscription_.filter = ox::APP_SCAN_ENGINE;
}

void cf_cloudd_task_t::handle(ox::CloudD2VadodorMessage& message)
{
    using in = ox::CloudD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        record_socket_file(service_socket());
        // These run on every configuration request, answer first, then socket record, then
        // subscription.
        return appinfo_subscription_.subscribe(*this);
    case in::MY_INFO_NOTIFICATION:
        // Unlike the other components', a cloud report without its revision
        // is an invalid argument.
        if (!message.has_config_revision())
            cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT, "MY_INFO_NOTIFICATION");
        return accept_info(info_carrier(message));
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    default:
        break;
    }
    unexpected(message);
}

std::string cf_cloudd_task_t::service_socket() const
{
    return active_config<ox::CloudDConfig>().client_socket_path();
}
