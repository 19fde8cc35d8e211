#pragma once

#include <cstdint>
#include <string>

namespace ox::ssh::connection {

// One side's limits of a channel.
struct channel_params_t {
    // Bytes the peer may send before the first window adjustment.
    std::uint32_t initial_window_size = 0;
    // The largest data payload accepted in one channel data message.
    std::uint32_t maximum_packet_size = 0;
};

// What the user passes to open a channel.
struct channel_open_request_t {
    std::string type;
    // Sent as raw bytes after the fixed fields.
    std::string data;
    channel_params_t params;
};

} // namespace ox::ssh::connection

namespace ox::ssh {

// The limits this client offers on every channel it opens.
inline connection::channel_params_t default_channel_params()
{
    return {0x30000, 0xC000};
}

} // namespace ox::ssh
