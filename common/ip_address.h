#pragma once
// A valid IP address of option texts: what the platform's address parser takes,
// IPv6 first (optionally with "%" and a zone), else dotted-decimal IPv4. No host
// names, brackets or blanks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class cf_ip_address_t {
public:
    // The address text parses, or nothing. A zone is not checked beyond its
    // prefix of at most 63 characters.
    static std::optional<cf_ip_address_t> parse(std::string_view text);

    bool is_v6() const { return v6_; }
    // The address in network byte order: 16 bytes for IPv6, 4 for IPv4.
    const std::uint8_t* bytes() const { return bytes_.data(); }
    std::size_t size() const { return v6_ ? 16 : 4; }
    // The platform's canonical text (inet_ntop), without a zone.
    std::string canonical_text() const;

private:
    bool v6_ = false;
    std::array<std::uint8_t, 16> bytes_ {};
};
