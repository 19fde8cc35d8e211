#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <openssl/bn.h>

namespace ox::ssh::util {

// Owns one OpenSSL big number; the SSH mpint fields are read into and written
// from it. An allocation failure throws std::bad_alloc.
class bignum_t {
public:
    // Zero.
    bignum_t();
    // An independent copy of `number`.
    explicit bignum_t(const BIGNUM* number);
    bignum_t(const bignum_t& other);
    bignum_t(bignum_t&& other) noexcept;
    bignum_t& operator=(bignum_t other) noexcept;
    ~bignum_t();

    BIGNUM* get() noexcept { return number_; }
    const BIGNUM* get() const noexcept { return number_; }

    // The unsigned big-endian integer in bytes[0, length).
    void from_bytes(const unsigned char* bytes, std::size_t length);
    void set_word(BN_ULONG value);
    // `bits` random bits, the top one and the lowest one set.
    void randomize(int bits);
    // result = base^exponent mod modulus.
    static void mod_exp(bignum_t& result, const bignum_t& base, const bignum_t& exponent, const bignum_t& modulus);

    // The RFC 4251 mpint: a 4-byte big-endian length, then the magnitude with a
    // leading zero byte when its top bit is set; zero has no bytes at all.
    void append_mpint(std::vector<unsigned char>& out) const;
    std::string to_mpint() const;

private:
    BIGNUM* number_;
};

} // namespace ox::ssh::util
