#pragma once
// One client of the admin socket, which only the daemon's own user can open:
// its requests are trusted unless they carry a token the store does not know.

#include <cstdint>

#include "common/admin_frame.h"
#include "vadodor/client_connection.h"
#include "vadodor_admin_ipc.pb.h"

class cf_admin_connection_t : public cf_client_connection_t<cf_admin_connection_t> {
public:
    using in_message_t = ox::Admin2VadodorMessage;
    using out_message_t = ox::Vadodor2AdminMessage;

    static constexpr bool trusted = true;
    static constexpr const char* name_prefix = "Admin 0x";
    static constexpr std::uint32_t max_message_size = cf_admin_frame_limit;

    using cf_client_connection_t::cf_client_connection_t;

    // Fills the table with one command per tag the admin socket accepts.
    static void fill_table(table_t& table);
};
