#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

#include "ssh/hostkey_verifier_dss.h"
#include "ssh/hostkey_verifier_rsa.h"
#include "ssh/known_hosts.h"

namespace ox::ssh::transport {
class algo_factory_client_t;
}

namespace ox::ssh::hostkey_signature_verifier::trust {

// The trust policy of the user's known-hosts file: the key the file holds for
// the host is trusted, an unknown host's key is trusted on first use, another
// key is refused (SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE as the error).
class known_hosts_t : public ssh_rsa_t::trust_t, public ssh_dss_t::trust_t, public util::safe_callback_factory_t {
public:
    using callback_t = hostkey_signature_verifier_t::callback_t;

    known_hosts_t(boost::asio::io_context& loop, std::shared_ptr<ox::ssh::known_hosts_t> file)
        : loop_(loop), file_(std::move(file)) {}

    // Answer from the event loop; a file that cannot be read throws from here.
    void check_trust(const util::scoped_rsa_t& key, callback_t callback) override;
    void check_trust(const util::scoped_dsa_t& key, callback_t callback) override;

private:
    void answer(const std::string& algorithm, const std::string& blob, callback_t callback);

    boost::asio::io_context& loop_;
    std::shared_ptr<ox::ssh::known_hosts_t> file_;
    callback_t callback_;
    std::unique_ptr<exception_t> refusal_;
};

} // namespace ox::ssh::hostkey_signature_verifier::trust

namespace ox::ssh::hostkey_signature_verifier {

// Register "ssh-rsa" or "ssh-dss" with a verifier that asks `file`.
void add_ssh_rsa_known_hosts(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                             std::shared_ptr<known_hosts_t> file);
void add_ssh_dss_known_hosts(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                             std::shared_ptr<known_hosts_t> file);
// Registers both, the types that `file` knows for the host first, each in
// the order "ssh-rsa", "ssh-dss". Throws boost::system::system_error when the
// file cannot be read.
void add_known_hosts_verifiers(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                               const std::shared_ptr<known_hosts_t>& file);

} // namespace ox::ssh::hostkey_signature_verifier
