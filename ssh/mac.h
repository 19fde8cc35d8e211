#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ox::ssh::transport {

// The MAC of one direction of one key set (RFC 4253 section 6.4).
class mac_t {
public:
    virtual ~mac_t() = default;
    virtual std::size_t mac_length() const = 0;
    // The MAC of the packet [data, data + n) under `sequence`.
    virtual std::string compute(std::uint32_t sequence, const unsigned char* data, std::size_t n) = 0;
};

} // namespace ox::ssh::transport
