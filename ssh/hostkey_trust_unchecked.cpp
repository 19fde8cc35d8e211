/*
 * Implements the trust policy that accepts every host key, plus its registration functions. Each
 * created verifier gets its own policy, which posts a positive answer to the event loop so that
 * the signature check still runs.
 */
#include "ssh/hostkey_trust_unchecked.h"

#include <memory>
#include <utility>

#include "ssh/algo_factory_client.h"

namespace ox::ssh::hostkey_signature_verifier::trust {

void unchecked_t::check_trust(const util::scoped_rsa_t&, callback_t callback)
{
    answer(std::move(callback));
}

void unchecked_t::check_trust(const util::scoped_dsa_t&, callback_t callback)
{
    answer(std::move(callback));
}

void unchecked_t::answer(callback_t callback)
{
    // Kept as a member because the answer arrives after this call returns, never from inside it.
    callback_ = std::move(callback);
    safe_post(loop_, callback_, static_cast<const exception_t*>(nullptr), true);
}

} // namespace ox::ssh::hostkey_signature_verifier::trust

namespace ox::ssh::hostkey_signature_verifier {

void add_ssh_rsa_unchecked(transport::algo_factory_client_t& factory, boost::asio::io_context& loop)
{
    factory.add_hostkey_algo(ssh_rsa_t::algo_name, [&loop] {
        return std::make_unique<ssh_rsa_t>(std::make_unique<trust::unchecked_t>(loop));
    });
}

void add_ssh_dss_unchecked(transport::algo_factory_client_t& factory, boost::asio::io_context& loop)
{
    factory.add_hostkey_algo(ssh_dss_t::algo_name, [&loop] {
        return std::make_unique<ssh_dss_t>(std::make_unique<trust::unchecked_t>(loop));
    });
}

} // namespace ox::ssh::hostkey_signature_verifier
