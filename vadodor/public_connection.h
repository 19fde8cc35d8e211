#pragma once
// One client of the public socket: any local process. Its requests are
// untrusted unless they carry a token that the token store granted.

#include <cstdint>

#include "vadodor/client_connection.h"
#include "vadodor_public_ipc.pb.h"

class cf_public_connection_t : public cf_client_connection_t<cf_public_connection_t> {
public:
    using in_message_t = ox::Public2VadodorMessage;
    using out_message_t = ox::Vadodor2PublicMessage;

    static constexpr bool trusted = false;
    static constexpr const char* name_prefix = "Public 0x";
    static constexpr std::uint32_t max_message_size = 64 * 1024 * 1024;

    using cf_client_connection_t::cf_client_connection_t;

    // Fills the table with one command per tag the public socket accepts.
    static void fill_table(table_t& table);
};
