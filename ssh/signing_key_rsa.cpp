/*
 * Builds "ssh-rsa" signatures. The base class gets the name and the key's public blob, and each
 * signature is the result of rsa_sign on the held key.
 */
#include "ssh/signing_key_rsa.h"

#include <utility>

#include "ssh/public_key_blob.h"
#include "ssh/sign.h"

namespace ox::ssh::signature_capable_hostkey {

const std::string ssh_rsa_t::name = "ssh-rsa";

ssh_rsa_t::ssh_rsa_t(boost::asio::io_context& loop, util::scoped_rsa_t key)
    : signing_key_t(loop, name, util::public_key_blob(key)), key_(std::move(key))
{
}

std::string ssh_rsa_t::signature(const std::string& data) const
{
    return util::rsa_sign(key_, data);
}

} // namespace ox::ssh::signature_capable_hostkey
