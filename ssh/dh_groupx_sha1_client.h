#pragma once

#include <memory>
#include <string>

#include "ssh/dh_groupx_sha1.h"
#include "ssh/hostkey_signature_verifier.h"

namespace ox::ssh::transport {
class algo_factory_client_t;
}

namespace ox::ssh::transport::kex_algo::client {

// The client's side: sends SSH_MSG_KEXDH_INIT, takes SSH_MSG_KEXDH_REPLY,
// computes K and H and has the server's signature over H checked.
class dh_groupx_sha1_t : public kex_algo::dh_groupx_sha1_t {
public:
    dh_groupx_sha1_t(group_t group, std::unique_ptr<hostkey_signature_verifier_t> verifier);

    // The KEXDH_REPLY. Throws exception_t "Protocol error" for another
    // message, a malformed one or a server value f outside 1 < f < p-1; the
    // verifier's exception for a malformed key or signature blob.
    void handle_packet(boost::asio::const_buffer payload) override;

private:
    void initiate() override;
    void handle_verify_hostkey(const exception_t* error, bool verified);

    std::unique_ptr<hostkey_signature_verifier_t> verifier_;
    util::bignum_t k_;
    std::string h_;
};

// Registers the method of `group` with the factory.
void add_dh_groupx_sha1(algo_factory_client_t& factory, kex_algo::dh_groupx_sha1_t::group_t group);

} // namespace ox::ssh::transport::kex_algo::client
