/*
 * Keeps the client's key-exchange methods and host-key verifier makers in two tables.
 * create_kex_algo builds a fresh verifier for the chosen host-key algorithm and hands it to the
 * chosen method's maker.
 */
#include "ssh/algo_factory_client.h"

#include <utility>

#include "ssh/common_algorithms.h"
#include "ssh/dh_groupx_sha1_client.h"

namespace ox::ssh::transport {

void algo_factory_client_t::add_kex_algo(const std::string& name, kex_maker_t maker)
{
    kex_.add({name, std::move(maker)});
}

void algo_factory_client_t::add_hostkey_algo(const std::string& name, hostkey_maker_t maker)
{
    hostkey_.add({name, std::move(maker)});
}

bool algo_factory_client_t::is_supported(const std::string& kex, const std::string& hostkey) const
{
    return kex_.find(kex) != nullptr && hostkey_.find(hostkey) != nullptr;
}

std::unique_ptr<kex_algo_t> algo_factory_client_t::create_kex_algo(const std::string& kex, const std::string& hostkey)
{
    const hostkey_entry_t* verifier = hostkey_.find(hostkey);
    const kex_entry_t* method = kex_.find(kex);
    // An unknown name on either side throws std::bad_function_call, as algo_factory_t promises,
    // instead of calling an empty maker.
    if (verifier == nullptr || method == nullptr)
        throw std::bad_function_call();
    return method->maker(verifier->maker());
}

std::unique_ptr<algo_factory_client_t> make_client_algo_factory()
{
    auto factory = std::make_unique<algo_factory_client_t>();
    add_common_algorithms(*factory);
    // group1 is registered before group14, so it comes first in the order the names are offered.
    kex_algo::client::add_dh_groupx_sha1(*factory, kex_algo::dh_groupx_sha1_t::group1);
    kex_algo::client::add_dh_groupx_sha1(*factory, kex_algo::dh_groupx_sha1_t::group14);
    return factory;
}

} // namespace ox::ssh::transport
