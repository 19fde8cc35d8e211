/*
 * Connects the known-hosts file to the RSA and DSS verifiers. The trust policy turns the decoded
 * key back into its public-key blob and asks the file whether to admit it under the algorithm
 * name. It then answers through the event loop; when the file refuses, it builds a
 * host-key-not-verifiable exception from the file's refusal text. The registration functions give
 * each created verifier its own policy object over the shared file, and add_known_hosts_verifiers
 * orders the two algorithms by what the file already knows for the host.
 */
#include "ssh/hostkey_trust_known_hosts.h"

#include <set>
#include <string>
#include <utility>

#include "ssh/algo_factory_client.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/public_key_blob.h"

namespace ox::ssh::hostkey_signature_verifier::trust {

void known_hosts_t::check_trust(const util::scoped_rsa_t& key, callback_t callback)
{
    answer(ssh_rsa_t::algo_name, util::public_key_blob(key), std::move(callback));
}

void known_hosts_t::check_trust(const util::scoped_dsa_t& key, callback_t callback)
{
    answer(ssh_dss_t::algo_name, util::public_key_blob(key), std::move(callback));
}

void known_hosts_t::answer(const std::string& algorithm, const std::string& blob, callback_t callback)
{
    // callback_ and refusal_ are members because the answer is delivered after this call returns,
    // and the callback then receives a pointer into refusal_.
    callback_ = std::move(callback);
    if (file_->admit(algorithm, blob))
        return safe_post(loop_, callback_, static_cast<const exception_t*>(nullptr), true);
    const auto reason = static_cast<std::int32_t>(disconnect_reason_t::host_key_not_verifiable);
    // The code value and the disconnect reason are the same number, 9, with the code placed in the
    // Disconnect category; the file's refusal text becomes the description.
    refusal_ = std::make_unique<exception_t>(boost::system::error_code(reason, disconnect_category()), reason,
                                             file_->refusal());
    safe_post(loop_, callback_, static_cast<const exception_t*>(refusal_.get()), false);
}

} // namespace ox::ssh::hostkey_signature_verifier::trust

namespace ox::ssh::hostkey_signature_verifier {

void add_ssh_rsa_known_hosts(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                             std::shared_ptr<known_hosts_t> file)
{
    // loop is captured by reference, so the io_context must outlive the factory; every created
    // verifier shares the same file object.
    factory.add_hostkey_algo(ssh_rsa_t::algo_name, [&loop, file] {
        return std::make_unique<ssh_rsa_t>(std::make_unique<trust::known_hosts_t>(loop, file));
    });
}

void add_ssh_dss_known_hosts(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                             std::shared_ptr<known_hosts_t> file)
{
    factory.add_hostkey_algo(ssh_dss_t::algo_name, [&loop, file] {
        return std::make_unique<ssh_dss_t>(std::make_unique<trust::known_hosts_t>(loop, file));
    });
}

void add_known_hosts_verifiers(transport::algo_factory_client_t& factory, boost::asio::io_context& loop,
                               const std::shared_ptr<known_hosts_t>& file)
{
    // As OpenSSH orders them: a server offers every type it has, and the first
    // one of the client's list is taken. A host known only by its DSS key
    // must be asked for that key, or the RSA key it shows looks like a change.
    using adder_t = void (*)(transport::algo_factory_client_t&, boost::asio::io_context&, std::shared_ptr<known_hosts_t>);
    // If the file knows only ssh-dss for the host, the first pass adds ssh-dss and the second pass
    // adds ssh-rsa; with both or neither known, the order stays ssh-rsa, ssh-dss.
    const std::pair<const std::string&, adder_t> types[] = {{ssh_rsa_t::algo_name, add_ssh_rsa_known_hosts},
                                                            {ssh_dss_t::algo_name, add_ssh_dss_known_hosts}};
    const std::set<std::string> known = file->known_types();
    for (const bool known_first : {true, false})
        for (const auto& [name, add] : types)
            if (known.contains(name) == known_first)
                add(factory, loop, file);
}

} // namespace ox::ssh::hostkey_signature_verifier
