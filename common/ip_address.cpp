/*
 * Parses address text with `inet_pton`, trying IPv6 on the text before any '%' first and then IPv4
 * on the whole text. It prints the address back with `inet_ntop`.
 */
#include "common/ip_address.h"

#include <arpa/inet.h>

namespace {

// A zone-free text longer than this skips the IPv6 attempt entirely.
constexpr std::size_t max_v6_text = 63;

} // namespace

std::optional<cf_ip_address_t> cf_ip_address_t::parse(std::string_view text)
{
    // An embedded NUL would cut the C string passed to `inet_pton`, so such text is rejected.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    cf_ip_address_t address;
    const std::string_view without_zone = text.substr(0, text.find('%'));
    if (without_zone.size() <= max_v6_text) {
        address.v6_ = true;
        if (inet_pton(AF_INET6, std::string(without_zone).c_str(), address.bytes_.data()) == 1)
            return address;
    }
    // IPv4 is tried on the full text, zone included, so an IPv4 text containing '%' fails to
    // parse.
    address.v6_ = false;
    if (inet_pton(AF_INET, std::string(text).c_str(), address.bytes_.data()) == 1)
        return address;
    return std::nullopt;
}

std::string cf_ip_address_t::canonical_text() const
{
    char text[INET6_ADDRSTRLEN];
    inet_ntop(v6_ ? AF_INET6 : AF_INET, bytes_.data(), text, sizeof text);
    return text;
}
