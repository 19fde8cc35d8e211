/*
 * Holds the library-wide trace settings and the line prefix of each layer, both indexed by
 * trace_layer_t.
 */
#include "ssh/trace.h"

#include <utility>

namespace ox::ssh {

std::array<std::int32_t, 8> debug_levels_{};
std::function<void(const std::string&)> debug_handler_;

void set_debug_level(unsigned layer, std::int32_t level)
{
    // at() throws std::out_of_range for a layer of 8 or more instead of writing past the array.
    debug_levels_.at(layer) = level;
}

void set_debug_levels(std::int32_t level)
{
    debug_levels_.fill(level);
}

void set_debug_handler(std::function<void(const std::string&)> handler)
{
    debug_handler_ = std::move(handler);
}

std::string_view trace_prefix(unsigned layer)
{
    static constexpr std::array<std::string_view, 8> prefixes{
        "", "IO: ", "Transport: ", "Transport layer: ", "Kex: ", "Auth (client): ", "Connection: ", "Channel ("};
    return prefixes.at(layer);
}

} // namespace ox::ssh
