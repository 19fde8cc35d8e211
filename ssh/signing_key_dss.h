#pragma once

#include "ssh/scoped_key.h"
#include "ssh/signing_key.h"

namespace ox::ssh::signature_capable_hostkey {

// "ssh-dss": DSA with SHA-1, r and s as 20 bytes each.
class ssh_dss_t : public signing_key_t {
public:
    static const std::string name;

    ssh_dss_t(boost::asio::io_context& loop, util::scoped_dsa_t key);

private:
    std::string signature(const std::string& data) const override;

    util::scoped_dsa_t key_;
};

} // namespace ox::ssh::signature_capable_hostkey
