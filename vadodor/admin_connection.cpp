/*
 * Maps each request tag of the admin socket to a command object that handles it, each command
 * class instantiated for this connection type. fill_table fills a table handed in by the
 * client-connection base and keys it by the incoming message's tag, so a tag given no entry here
 * has no command on this socket.
 */
#include "vadodor/admin_connection.h"

#include "vadodor/tasks/connect_to_hq.h"
#include "vadodor/tasks/disconnect_from_hq.h"
#include "vadodor/tasks/get_ini_section.h"
#include "vadodor/tasks/get_lexmap.h"
#include "vadodor/tasks/get_token.h"
#include "vadodor/tasks/rollback_update.h"
#include "vadodor/tasks/set_config.h"
#include "vadodor/tasks/set_ini_section.h"
#include "vadodor/tasks/set_lexmap.h"
#include "vadodor/tasks/subscribe_to_appinfo.h"
#include "vadodor/tasks/subscribe_to_lexmap.h"

void cf_admin_connection_t::fill_table(table_t& table)
{
    using in = in_message_t;
    using self = cf_admin_connection_t;
    // Each assignment replaces whatever the table already held at that tag, so a tag listed twice
    // keeps only its last command.
    table[in::SET_CONFIG_REQUEST] = std::make_unique<cf_set_config_t<self>>();
    table[in::GET_LEXMAP_REQUEST] = std::make_unique<cf_get_lexmap_t<self>>();
    table[in::SUBSCRIBE_TO_LEXMAP] = std::make_unique<cf_subscribe_to_lexmap_t<self>>();
    table[in::SET_LEXMAP_REQUEST] = std::make_unique<cf_set_lexmap_t<self>>();
    table[in::GET_INI_SECTION_REQUEST] = std::make_unique<cf_get_ini_section_t<self>>();
    table[in::SET_INI_SECTION_REQUEST] = std::make_unique<cf_set_ini_section_t<self>>();
    table[in::SUBSCRIBE_TO_APPINFO] = std::make_unique<cf_subscribe_to_appinfo_t<self>>();
    table[in::CONNECT_TO_HQ_REQUEST] = std::make_unique<cf_connect_to_hq_t<self>>();
    table[in::DISCONNECT_FROM_HQ_REQUEST] = std::make_unique<cf_disconnect_from_hq_t<self>>();
    table[in::GET_TOKEN_REQUEST] = std::make_unique<cf_get_token_t<self>>();
    table[in::ROLLBACK_UPDATE_REQUEST] = std::make_unique<cf_rollback_update_t<self>>();
}
