/*
 * Serves the HTTP daemon's messages: configuration and info, authentication and tokens,
 * subscriptions, update control, service sockets, option trees and central-server connection.
 * Requests handled by command classes go through run, and subscriptions and authentication go
 * through member objects. refusals_ groups repeated refusal lines for logging.
 */
#include "vadodor/tasks/httpd_task.h"

#include "vadodor/tasks/check_token.h"
#include "vadodor/tasks/connect_to_hq.h"
#include "vadodor/tasks/disconnect_from_hq.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/tasks/revoke_token.h"
#include "vadodor/tasks/start_update.h"
#include "vadodor/tasks/stop_update.h"

// refusals_ runs on the inventory's io_service and is tied to its shutdown signal.
cf_httpd_task_t::cf_httpd_task_t(cf_inventory_t& inventory)
    : cf_pair_task_t(inventory, ox::APP_HTTPD), refusals_(inventory.io_service(), inventory.shutdown_signal())
{
}

void cf_httpd_task_t::log_repeated(cf_log_t::level_t level, const std::string& line, const std::string& reason)
{
    // The reason carries the task's name as a prefix, and the refused line is passed separately.
    refusals_.log(level, name() + ": " + reason, line);
}

void cf_httpd_task_t::handle(ox::HTTPD2VadodorMessage& message)
{
    using in = ox::HTTPD2VadodorMessage;
    // Every case returns, so only a tag with no case reaches unexpected.
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        return publish_info(message);
    case in::AUTH_REQUEST:
        return auth_(this, message, true);
    case in::CHECK_TOKEN_REQUEST:
        return run<cf_check_token_t>(message);
    case in::REVOKE_TOKEN_REQUEST:
        return run<cf_revoke_token_t>(message);
    case in::SUBSCRIBE_TO_APPINFO:
        return subscribe_to_appinfo_(this, message, true);
    case in::SUBSCRIBE_TO_STAT:
        return subscribe_to_stat_(this, message, true);
    case in::SUBSCRIBE_TO_UPDATE:
        return subscribe_to_update_(this, message, true);
    case in::START_UPDATE_REQUEST:
        return run<cf_start_update_t>(message);
    case in::STOP_UPDATE_REQUEST:
        return run<cf_stop_update_t>(message);
    case in::GET_NCHECK_REQUEST:
        // The NCHECK and CLOUDD requests go to the monitor through cf_get_service_t, which answers
        // once the service can serve or with why it cannot.
        return run<cf_get_ncheck_t>(message);
    case in::GET_FCHECK_REQUEST:
        return run<cf_get_fcheck_t>(message);
    case in::GET_CLOUDD_REQUEST:
        return run<cf_get_cloudd_t>(message);
    case in::GET_LEXMAP_REQUEST:
        return run<cf_get_lexmap_t>(message);
    case in::SUBSCRIBE_TO_LEXMAP:
        return subscribe_to_lexmap_(this, message, true);
    case in::SET_LEXMAP_REQUEST:
        return run<cf_set_lexmap_t>(message);
    case in::CONNECT_TO_HQ_REQUEST:
        return run<cf_connect_to_hq_t>(message);
    case in::DISCONNECT_FROM_HQ_REQUEST:
        return run<cf_disconnect_from_hq_t>(message);
    default:
        break;
    }
    unexpected(message);
}
