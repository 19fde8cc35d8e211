/*
 * Verifies ssh-dss host-key signatures. The key blob gives p, q, g and y, and the signature blob
 * must carry exactly 40 bytes. The check splits those bytes into r and s and hands them to the DSA
 * verify helper; whether the key is trusted is left to the policy given at construction.
 */
#include "ssh/hostkey_verifier_dss.h"

#include <utility>

#include "ssh/openssl_error.h"
#include "ssh/sign.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::hostkey_signature_verifier {
namespace {

const char* const context = "ssh_dss";
constexpr std::size_t half = 20;

// The unsigned big-endian integer in `bytes`, as OpenSSL takes it over.
BIGNUM* number(const char* bytes)
{
    // Reads exactly 20 bytes, so the caller must point at r or at s inside the 40-byte signature.
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes), half, nullptr);
    if (n == nullptr)
        throw openssl_error("BN_bin2bn");
    return n;
}

} // namespace

const std::string ssh_dss_t::algo_name = "ssh-dss";

ssh_dss_t::ssh_dss_t(std::unique_ptr<trust_t> trust) : trust_(std::move(trust))
{
}

void ssh_dss_t::read_blobs(const std::string& key_blob, const std::string& signature_blob)
{
    boost::asio::const_buffer key = key_fields(key_blob, algo_name, context);
    const util::bignum_t p = read_mpint(key);
    const util::bignum_t q = read_mpint(key);
    const util::bignum_t g = read_mpint(key);
    const util::bignum_t y = read_mpint(key);
    expect_end_of_key(key, context);
    signature_ = signature(signature_blob, algo_name, 2 * half, context);
    key_ = util::scoped_dsa_t::from_public(p, q, g, y);
}

void ssh_dss_t::ask_trust(callback_t answer)
{
    trust_->check_trust(key_, std::move(answer));
}

bool ssh_dss_t::signature_verifies(const std::string& data) const
{
    util::scoped_dsa_sig_t signature(DSA_SIG_new());
    if (!signature)
        throw openssl_error("DSA_SIG_new");
    BIGNUM* r = number(signature_.data());
    BIGNUM* s = nullptr;
    try {
        s = number(signature_.data() + half);
    } catch (...) {
        // DSA_SIG_set0 has not yet taken ownership of r, so r must be freed here if building s
        // fails.
        BN_free(r);
        throw;
    }
    DSA_SIG_set0(signature.get(), r, s);
    return util::dsa_verify(key_, data, signature);
}

} // namespace ox::ssh::hostkey_signature_verifier
