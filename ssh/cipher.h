#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::ssh::transport {

// The cipher of the incoming direction of one key set; it carries its state
// (counter, chaining value) from one call to the next.
class in_cipher_t {
public:
    virtual ~in_cipher_t() = default;
    virtual std::uint8_t block_size() const = 0;
    // Decrypts the whole blocks of [data, data + n) in place; a shorter tail
    // is left as it is.
    virtual void decrypt(unsigned char* data, std::size_t n) = 0;
};

// The cipher of the outgoing direction of one key set.
class out_cipher_t {
public:
    virtual ~out_cipher_t() = default;
    virtual std::uint8_t block_size() const = 0;
    // Encrypts the whole blocks of [data, data + n) in place.
    virtual void encrypt(unsigned char* data, std::size_t n) = 0;
};

} // namespace ox::ssh::transport
