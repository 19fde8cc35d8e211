/*
 * Handles the mail daemon as a service task. The configuration answer is followed by recording the
 * socket files that the active configuration names. Info, statistics, incidents and socket
 * requests are dispatched by tag, and other tags reach unexpected.
 */
#include "vadodor/tasks/maild_task.h"

#include "maild_config.pb.h"
#include "vadodor/tasks/get_service.h"

cf_maild_task_t::cf_maild_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_MAILD) {}

void cf_maild_task_t::handle(ox::MailD2VadodorMessage& message)
{
    using in = ox::MailD2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        answer_config();
        return record_socket_files();
    case in::MY_INFO_NOTIFICATION:
        return accept_info(info_carrier(message));
    case in::MY_STAT_NOTIFICATION:
        return publish_stat(message);
    case in::MY_INCIDENTS_NOTIFICATION:
        return publish_incidents(message);
    case in::GET_NCHECK_REQUEST:
        return run<cf_get_ncheck_t>(message);
    case in::GET_LOOKUPD_REQUEST:
        return run<cf_get_lookupd_t>(message);
    case in::GET_ANTISPAM_REQUEST:
        return run<cf_get_antispam_t>(message);
    default:
        break;
    }
    unexpected(message);
}

void cf_maild_task_t::record_socket_files()
{
    const auto& config = active_config<ox::MailDConfig>();
    record_socket_file(config.actual_socket());
    // Only listeners with a local socket have a file to record; other kinds of listener socket are
    // skipped.
    for (const ox::AnySocketList* listeners : {&config.milter_socket(), &config.spamd_socket(), &config.rspamd_socket()})
        for (const ox::AnySocket& socket : listeners->socket())
            if (socket.has_local())
                record_socket_file(socket.local());
}

std::string cf_maild_task_t::service_socket() const
{
    // Callers of the service get the client socket, not the milter, spamd or rspamd listeners.
    return active_config<ox::MailDConfig>().actual_socket();
}
