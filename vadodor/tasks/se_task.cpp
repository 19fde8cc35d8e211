/*
 * Dispatches the scan engine's messages. Its info report also decides readiness, which gates
 * handing out the engine's socket.
 */
#include "vadodor/tasks/se_task.h"

#include "se_appinfo.pb.h"
#include "se_config.pb.h"

cf_se_task_t::cf_se_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_SCAN_ENGINE) {}

void cf_se_task_t::handle(ox::SE2VadodorMessage& message)
{
    using in = ox::SE2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION: {
        ox::AppInfo info = info_carrier(message);
        // Recomputed on each report: a report without a core fingerprint makes the engine not
        // ready again, so callers keep waiting.
        engine_ready_ = info.GetExtension(ox::se_info).has_core_fingerprint();
        return accept_info(info);
    }
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    default:
        break;
    }
    unexpected(message);
}

std::string cf_se_task_t::service_socket() const
{
    return active_config<ox::SEConfig>().actual_socket();
}
