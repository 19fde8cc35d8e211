/*
 * Builds "ssh-dss" signatures. The base class gets the name and the key's public blob, and each
 * signature is the DSA r value followed by the s value from dsa_sign, each written as exactly 20
 * big-endian bytes.
 */
#include "ssh/signing_key_dss.h"

#include <utility>

#include "ssh/openssl_error.h"
#include "ssh/public_key_blob.h"
#include "ssh/sign.h"

namespace ox::ssh::signature_capable_hostkey {
namespace {

constexpr int half = 20;

// `number` as `half` big-endian bytes, zeros in front.
std::string padded(const BIGNUM* number)
{
    // The string starts as 20 zero bytes so BN_bn2binpad can pad shorter numbers in front. A
    // number needing more than 20 bytes makes it return -1, which throws.
    std::string bytes(half, '\0');
    if (BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), half) != half)
        throw openssl_error("DSA_do_sign");
    return bytes;
}

} // namespace

const std::string ssh_dss_t::name = "ssh-dss";

ssh_dss_t::ssh_dss_t(boost::asio::io_context& loop, util::scoped_dsa_t key)
    : signing_key_t(loop, name, util::public_key_blob(key)), key_(std::move(key))
{
}

std::string ssh_dss_t::signature(const std::string& data) const
{
    const util::scoped_dsa_sig_t signature = util::dsa_sign(key_, data);
    return padded(signature.r()) + padded(signature.s());
}

} // namespace ox::ssh::signature_capable_hostkey
