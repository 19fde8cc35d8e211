/*
 * Verifies ssh-rsa host-key signatures. The key blob gives e and then n, the signature may have
 * any length, and checking it is left to the RSA verify helper; the key read here is also what the
 * trust policy judges.
 */
#include "ssh/hostkey_verifier_rsa.h"

#include <utility>

#include "ssh/sign.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::hostkey_signature_verifier {
namespace {

const char* const context = "ssh-rsa";

} // namespace

const std::string ssh_rsa_t::algo_name = "ssh-rsa";

ssh_rsa_t::ssh_rsa_t(std::unique_ptr<trust_t> trust) : trust_(std::move(trust))
{
}

void ssh_rsa_t::read_blobs(const std::string& key_blob, const std::string& signature_blob)
{
    boost::asio::const_buffer key = key_fields(key_blob, algo_name, context);
    const util::bignum_t e = read_mpint(key);
    const util::bignum_t n = read_mpint(key);
    expect_end_of_key(key, context);
    // Size 0 enforces no length here, because an RSA signature's length follows the modulus.
    signature_ = signature(signature_blob, algo_name, 0, context);
    key_ = util::scoped_rsa_t::from_public(e, n);
}

void ssh_rsa_t::ask_trust(callback_t answer)
{
    trust_->check_trust(key_, std::move(answer));
}

bool ssh_rsa_t::signature_verifies(const std::string& data) const
{
    return util::rsa_verify(key_, data, signature_);
}

} // namespace ox::ssh::hostkey_signature_verifier
