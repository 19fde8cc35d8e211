#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace ox::ssh {

// The trace layers, one level each; the index is the layer's place in
// debug_levels_.
enum trace_layer_t : unsigned {
    trace_common = 0,      // OpenSSL set-up
    trace_io = 1,          // buffered socket I/O, "IO: "
    trace_packet = 2,      // packet protocol, "Transport: "
    trace_transport = 3,   // transport layer, "Transport layer: "
    trace_kex = 4,         // key exchange, "Kex: "
    trace_auth = 5,        // user authentication, "Auth (client): "
    trace_connection = 6,  // connection service, "Connection: "
    trace_channel = 7,     // channels, "Channel (" and the channel's identification
};

// Per-layer levels, all 0 (silent) at start, and the one sink of the whole
// library, empty at start. Set before any connection is opened.
extern std::array<std::int32_t, 8> debug_levels_;
extern std::function<void(const std::string&)> debug_handler_;

void set_debug_level(unsigned layer, std::int32_t level);
void set_debug_levels(std::int32_t level);
void set_debug_handler(std::function<void(const std::string&)> handler);

// The prefix that begins every line of `layer`.
std::string_view trace_prefix(unsigned layer);

// True when a line of `level` on `layer` reaches the sink.
inline bool tracing(unsigned layer, std::int32_t level)
{
    return debug_handler_ && debug_levels_[layer] >= level;
}

// Hands `prefix` and `parts` (numbers in decimal) to the sink as one line,
// without a line feed; nothing is formatted unless the line is wanted.
template <typename... Parts>
void trace_with_prefix(unsigned layer, std::int32_t level, std::string_view prefix, const Parts&... parts)
{
    if (!tracing(layer, level))
        return;
    std::ostringstream line;
    line << prefix;
    (line << ... << parts);
    debug_handler_(line.str());
}

template <typename... Parts> void trace(unsigned layer, std::int32_t level, const Parts&... parts)
{
    trace_with_prefix(layer, level, trace_prefix(layer), parts...);
}

} // namespace ox::ssh
