#pragma once

#include "ssh/mac.h"

namespace ox::ssh::transport::mac {

// The MAC in force before the first key exchange: none at all.
class none_t : public mac_t {
public:
    std::size_t mac_length() const override { return 0; }
    std::string compute(std::uint32_t, const unsigned char*, std::size_t) override { return {}; }
};

} // namespace ox::ssh::transport::mac
