#pragma once

#include "ssh/cipher.h"

// The ciphers in force before the first key exchange: they change nothing.
namespace ox::ssh::transport::cipher {

namespace in {
class none_t : public in_cipher_t {
public:
    std::uint8_t block_size() const override { return 1; }
    void decrypt(unsigned char*, std::size_t) override {}
};
} // namespace in

namespace out {
class none_t : public out_cipher_t {
public:
    std::uint8_t block_size() const override { return 1; }
    void encrypt(unsigned char*, std::size_t) override {}
};
} // namespace out

} // namespace ox::ssh::transport::cipher
