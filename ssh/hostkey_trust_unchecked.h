#pragma once

#include <boost/asio/io_context.hpp>

#include "ssh/hostkey_verifier_dss.h"
#include "ssh/hostkey_verifier_rsa.h"

namespace ox::ssh::transport {
class algo_factory_client_t;
}

namespace ox::ssh::hostkey_signature_verifier::trust {

// The trust policy that accepts every host key; only the signature is checked.
class unchecked_t : public ssh_rsa_t::trust_t, public ssh_dss_t::trust_t, public util::safe_callback_factory_t {
public:
    using callback_t = hostkey_signature_verifier_t::callback_t;

    explicit unchecked_t(boost::asio::io_context& loop) : loop_(loop) {}

    // Answers (nullptr, true) from the event loop; the key is not looked at.
    void check_trust(const util::scoped_rsa_t& key, callback_t callback) override;
    void check_trust(const util::scoped_dsa_t& key, callback_t callback) override;

private:
    void answer(callback_t callback);

    boost::asio::io_context& loop_;
    callback_t callback_;
};

} // namespace ox::ssh::hostkey_signature_verifier::trust

namespace ox::ssh::hostkey_signature_verifier {

// Register "ssh-rsa" or "ssh-dss" with a verifier that trusts every key.
void add_ssh_rsa_unchecked(transport::algo_factory_client_t& factory, boost::asio::io_context& loop);
void add_ssh_dss_unchecked(transport::algo_factory_client_t& factory, boost::asio::io_context& loop);

} // namespace ox::ssh::hostkey_signature_verifier
