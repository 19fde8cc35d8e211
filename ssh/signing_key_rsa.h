#pragma once

#include "ssh/scoped_key.h"
#include "ssh/signing_key.h"

namespace ox::ssh::signature_capable_hostkey {

// "ssh-rsa": RSASSA-PKCS1-v1_5 with SHA-1, as long as the modulus.
class ssh_rsa_t : public signing_key_t {
public:
    static const std::string name;

    ssh_rsa_t(boost::asio::io_context& loop, util::scoped_rsa_t key);

private:
    std::string signature(const std::string& data) const override;

    util::scoped_rsa_t key_;
};

} // namespace ox::ssh::signature_capable_hostkey
