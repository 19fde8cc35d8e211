#include "vadodor/public_connection.h"

#include "vadodor/tasks/answer_to_question.h"
#include "vadodor/tasks/get_config.h"
#include "vadodor/tasks/get_default_config.h"
#include "vadodor/tasks/get_fcheck.h"
#include "vadodor/tasks/get_ini_section.h"
#include "vadodor/tasks/get_lexmap.h"
#include "vadodor/tasks/get_se.h"
#include "vadodor/tasks/my_appinfo_notification.h"
#include "vadodor/tasks/my_incidents_notification.h"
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
#include "vadodor/tasks/subscribe_to_update.h"

void cf_public_connection_t::fill_table(table_t& table)
{
    using in = in_message_t;
    using self = cf_public_connection_t;
    table[in::GET_SE_REQUEST] = std::make_unique<cf_get_se_t<self>>();
    table[in::GET_FCHECK_REQUEST] = std::make_unique<cf_get_fcheck_t<self>>();
    table[in::GET_CONFIG_REQUEST] = std::make_unique<cf_get_config_t<self>>();
    table[in::GET_DEFAULT_CONFIG_REQUEST] = std::make_unique<cf_get_default_config_t<self>>();
    table[in::SUBSCRIBE_TO_CONFIG] = std::make_unique<cf_subscribe_to_config_t<self>>();
    table[in::SET_CONFIG_REQUEST] = std::make_unique<cf_set_config_t<self>>();
    table[in::GET_LEXMAP_REQUEST] = std::make_unique<cf_get_lexmap_t<self>>();
    table[in::SET_LEXMAP_REQUEST] = std::make_unique<cf_set_lexmap_t<self>>();
    table[in::SUBSCRIBE_TO_LEXMAP] = std::make_unique<cf_subscribe_to_lexmap_t<self>>();
    table[in::GET_INI_SECTION_REQUEST] = std::make_unique<cf_get_ini_section_t<self>>();
    table[in::SET_INI_SECTION_REQUEST] = std::make_unique<cf_set_ini_section_t<self>>();
    table[in::SUBSCRIBE_TO_APPINFO] = std::make_unique<cf_subscribe_to_appinfo_t<self>>();
    table[in::MY_APPINFO_NOTIFICATION] = std::make_unique<cf_my_appinfo_notification_t<self>>();
    table[in::SUBSCRIBE_TO_THREATS] = std::make_unique<cf_subscribe_to_threats_t<self>>();
    table[in::SUBSCRIBE_TO_INCIDENTS] = std::make_unique<cf_subscribe_to_incidents_t<self>>();
    table[in::MY_INCIDENTS_NOTIFICATION] = std::make_unique<cf_my_incidents_notification_t<self>>();
    table[in::SUBSCRIBE_TO_STAT] = std::make_unique<cf_subscribe_to_stat_t<self>>();
    table[in::SUBSCRIBE_TO_UPDATE] = std::make_unique<cf_subscribe_to_update_t<self>>();
    table[in::START_UPDATE_REQUEST] = std::make_unique<cf_start_update_t<self>>();
    table[in::STOP_UPDATE_REQUEST] = std::make_unique<cf_stop_update_t<self>>();
    table[in::SUBSCRIBE_TO_MESSAGE] = std::make_unique<cf_subscribe_to_message_t<self>>();
    table[in::SUBSCRIBE_TO_QUESTION] = std::make_unique<cf_subscribe_to_question_t<self>>();
    table[in::ANSWER_TO_QUESTION_REQUEST] = std::make_unique<cf_answer_to_question_t<self>>();
}
