/*
 * Wraps one OpenSSL BIGNUM with value semantics. Copying duplicates the number, moving hands over
 * the pointer, and destruction clears the digits before freeing them. Each operation calls the
 * matching OpenSSL function on the owned number and turns a failure into an exception:
 * std::bad_alloc for allocation, openssl_error otherwise.
 */
#include "ssh/bignum.h"

#include <memory>
#include <new>
#include <utility>

#include "ssh/openssl_error.h"

namespace ox::ssh::util {
namespace {

BIGNUM* allocated(BIGNUM* number)
{
    if (number == nullptr)
        throw std::bad_alloc();
    return number;
}

} // namespace

bignum_t::bignum_t() : number_(allocated(BN_new()))
{
}

bignum_t::bignum_t(const BIGNUM* number) : number_(allocated(BN_dup(number)))
{
}

bignum_t::bignum_t(const bignum_t& other) : bignum_t(other.number_)
{
}

bignum_t::bignum_t(bignum_t&& other) noexcept : number_(std::exchange(other.number_, nullptr))
{
}

// Copy-and-swap: the parameter is already a copy or a moved-from source, and its destructor frees
// the old number after the swap.
bignum_t& bignum_t::operator=(bignum_t other) noexcept
{
    std::swap(number_, other.number_);
    return *this;
}

bignum_t::~bignum_t()
{
    // BN_clear_free zeroes the digits before freeing them, and does nothing on the null pointer
    // that a move leaves behind.
    BN_clear_free(number_);
}

void bignum_t::from_bytes(const unsigned char* bytes, std::size_t length)
{
    if (BN_bin2bn(bytes, static_cast<int>(length), number_) == nullptr)
        throw openssl_error("BN_bin2bn");
}

void bignum_t::set_word(BN_ULONG value)
{
    if (BN_set_word(number_, value) != 1)
        throw openssl_error("BN_set_word");
}

void bignum_t::randomize(int bits)
{
    // Example: bits 8 gives an odd value from 129 to 255.
    if (BN_rand(number_, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD) != 1)
        throw openssl_error("BN_rand");
}

void bignum_t::mod_exp(bignum_t& result, const bignum_t& base, const bignum_t& exponent, const bignum_t& modulus)
{
    // Each call makes a fresh context, and the unique_ptr frees it even when BN_mod_exp fails and
    // the exception is thrown.
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    if (!context)
        throw std::bad_alloc();
    if (BN_mod_exp(result.number_, base.number_, exponent.number_, modulus.number_, context.get()) != 1)
        throw openssl_error("BN_mod_exp");
}

void bignum_t::append_mpint(std::vector<unsigned char>& out) const
{
    // Called with a null pointer, BN_bn2mpi only returns the size. Example: 0x80 needs a leading
    // zero byte, so the size is 6: 00 00 00 02 00 80.
    const std::size_t size = static_cast<std::size_t>(BN_bn2mpi(number_, nullptr));
    const std::size_t start = out.size();
    out.resize(start + size);
    BN_bn2mpi(number_, out.data() + start);
}

std::string bignum_t::to_mpint() const
{
    std::vector<unsigned char> bytes;
    append_mpint(bytes);
    return {bytes.begin(), bytes.end()};
}

} // namespace ox::ssh::util
