/*
 * Registers the public socket's commands. fill_table binds each incoming Public2VadodorMessage tag
 * to a command object instantiated with cf_public_connection_t as its parameter, so each command
 * works with this connection's message types. A tag that is not assigned here gets no command in
 * the table.
 */
#include "vadodor/public_connection.h"

#include "vadodor/tasks/connect_to_hq.h"
#include "vadodor/tasks/disconnect_from_hq.h"
#include "vadodor/tasks/answer_to_question.h"
#include "vadodor/tasks/auth.h"
#include "vadodor/tasks/check_token.h"
#include "vadodor/tasks/get_config.h"
#include "vadodor/tasks/get_default_config.h"
#include "vadodor/tasks/get_fcheck.h"
#include "vadodor/tasks/get_ini_section.h"
#include "vadodor/tasks/get_lexmap.h"
#include "vadodor/tasks/get_meshd.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/tasks/my_appinfo_notification.h"
#include "vadodor/tasks/my_incidents_notification.h"
#include "vadodor/tasks/revoke_token.h"
#include "vadodor/tasks/set_config.h"
#include "vadodor/tasks/set_ini_section.h"
#include "vadodor/tasks/set_lexmap.h"
#include "vadodor/tasks/start_update.h"
#include "vadodor/tasks/stop_update.h"
#include "vadodor/tasks/subscribe_to_appinfo.h"
#include "vadodor/tasks/subscribe_to_config.h"
#include "vadodor/tasks/subscribe_to_incidents.h"
#include "vadodor/tasks/subscribe_to_lexmap.h"
#include "vadodor/tasks/subscribe_to_message.h"
#include "vadodor/tasks/subscribe_to_question.h"
#include "vadodor/tasks/subscribe_to_stat.h"
#include "vadodor/tasks/subscribe_to_threats.h"
#include "vadodor/tasks/switch_cmd.h"
#include "vadodor/tasks/subscribe_to_update.h"

// The table is indexed by tag, and a second assignment to the same tag would replace the first
// command; each tag below appears once.
void cf_public_connection_t::fill_table(table_t& table)
{
    using in = in_message_t;
    using self = cf_public_connection_t;
    // The tags that ask for a service's socket, one command per service.
    table[in::GET_SE_REQUEST] = std::make_unique<cf_get_se_t<self>>();
    table[in::GET_FCHECK_REQUEST] = std::make_unique<cf_get_fcheck_t<self>>();
    table[in::GET_NCHECK_REQUEST] = std::make_unique<cf_get_ncheck_t<self>>();
    table[in::GET_GATED_REQUEST] = std::make_unique<cf_get_gated_t<self>>();
    table[in::GET_MAILD_REQUEST] = std::make_unique<cf_get_maild_t<self>>();
    table[in::GET_CLOUDD_REQUEST] = std::make_unique<cf_get_cloudd_t<self>>();
    table[in::GET_LOOKUPD_REQUEST] = std::make_unique<cf_get_lookupd_t<self>>();
    table[in::GET_VPND_REQUEST] = std::make_unique<cf_get_vpnd_t<self>>();
    table[in::GET_MESHD_REQUEST] = std::make_unique<cf_get_meshd_t<self>>();
    table[in::GET_ANTISPAM_REQUEST] = std::make_unique<cf_get_antispam_t<self>>();
    // The certificate request has its own tag and command, apart from the socket requests.
    table[in::GET_CERTIFICATE_REQUEST] = std::make_unique<cf_get_certificate_t<self>>();
    // Configuration: read the current or the default configuration, subscribe to it, and set it.
    table[in::GET_CONFIG_REQUEST] = std::make_unique<cf_get_config_t<self>>();
    table[in::GET_DEFAULT_CONFIG_REQUEST] = std::make_unique<cf_get_default_config_t<self>>();
    table[in::SUBSCRIBE_TO_CONFIG] = std::make_unique<cf_subscribe_to_config_t<self>>();
    table[in::SET_CONFIG_REQUEST] = std::make_unique<cf_set_config_t<self>>();
    // Start and stop requests, in pairs: one command for each direction.
    table[in::START_WARDEN_REQUEST] = std::make_unique<cf_start_warden_t<self>>();
    table[in::STOP_WARDEN_REQUEST] = std::make_unique<cf_stop_warden_t<self>>();
    table[in::START_GATE_REQUEST] = std::make_unique<cf_start_gate_t<self>>();
    table[in::STOP_GATE_REQUEST] = std::make_unique<cf_stop_gate_t<self>>();
    // The lexmap has the same get/set/subscribe trio as the configuration.
    table[in::GET_LEXMAP_REQUEST] = std::make_unique<cf_get_lexmap_t<self>>();
    table[in::SET_LEXMAP_REQUEST] = std::make_unique<cf_set_lexmap_t<self>>();
    table[in::SUBSCRIBE_TO_LEXMAP] = std::make_unique<cf_subscribe_to_lexmap_t<self>>();
    // INI sections can be read and written, but there is no subscription to them.
    table[in::GET_INI_SECTION_REQUEST] = std::make_unique<cf_get_ini_section_t<self>>();
    table[in::SET_INI_SECTION_REQUEST] = std::make_unique<cf_set_ini_section_t<self>>();
    // Appinfo runs both ways: clients can subscribe to it and can also send their own.
    table[in::SUBSCRIBE_TO_APPINFO] = std::make_unique<cf_subscribe_to_appinfo_t<self>>();
    table[in::MY_APPINFO_NOTIFICATION] = std::make_unique<cf_my_appinfo_notification_t<self>>();
    // Connecting to and disconnecting from HQ are separate tags, each with its own command.
    table[in::CONNECT_TO_HQ_REQUEST] = std::make_unique<cf_connect_to_hq_t<self>>();
    table[in::DISCONNECT_FROM_HQ_REQUEST] = std::make_unique<cf_disconnect_from_hq_t<self>>();
    // Incidents, like appinfo, have both a subscription and a notification that the client sends.
    table[in::SUBSCRIBE_TO_THREATS] = std::make_unique<cf_subscribe_to_threats_t<self>>();
    table[in::SUBSCRIBE_TO_INCIDENTS] = std::make_unique<cf_subscribe_to_incidents_t<self>>();
    table[in::MY_INCIDENTS_NOTIFICATION] = std::make_unique<cf_my_incidents_notification_t<self>>();
    table[in::SUBSCRIBE_TO_STAT] = std::make_unique<cf_subscribe_to_stat_t<self>>();
    // Token tags: getting a token, checking it and revoking it.
    table[in::AUTH_REQUEST] = std::make_unique<cf_auth_t<self>>();
    table[in::CHECK_TOKEN_REQUEST] = std::make_unique<cf_check_token_t<self>>();
    table[in::REVOKE_TOKEN_REQUEST] = std::make_unique<cf_revoke_token_t<self>>();
    // Update: a subscription plus start and stop requests.
    table[in::SUBSCRIBE_TO_UPDATE] = std::make_unique<cf_subscribe_to_update_t<self>>();
    table[in::START_UPDATE_REQUEST] = std::make_unique<cf_start_update_t<self>>();
    table[in::STOP_UPDATE_REQUEST] = std::make_unique<cf_stop_update_t<self>>();
    // Questions run both ways: a subscription to them and a request that carries an answer.
    table[in::SUBSCRIBE_TO_MESSAGE] = std::make_unique<cf_subscribe_to_message_t<self>>();
    table[in::SUBSCRIBE_TO_QUESTION] = std::make_unique<cf_subscribe_to_question_t<self>>();
    table[in::ANSWER_TO_QUESTION_REQUEST] = std::make_unique<cf_answer_to_question_t<self>>();
}
