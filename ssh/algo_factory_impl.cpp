/*
 * Wraps each registered maker in a creator that asks the key providers for the registered sizes,
 * and looks entries up by name. A lookup that misses gives an empty creator, or for compression
 * throws from calling an empty maker.
 */
#include "ssh/algo_factory_impl.h"

#include <utility>

namespace ox::ssh::transport {

void algo_factory_impl_t::add_encryption_algo(const std::string& name, unsigned key_size, unsigned iv_size,
                                              in_cipher_maker_t in, out_cipher_maker_t out)
{
    encryption_.add({name,
                     [key_size, iv_size, in = std::move(in)](const key_provider_t& key, const key_provider_t& iv) {
                         // Fetching the IV into a local first fixes the order in which the
                         // providers are called, IV then key; evaluating both as function
                         // arguments would leave that order unspecified.
                         std::string iv_bytes = iv(iv_size);
                         return in(key(key_size), std::move(iv_bytes));
                     },
                     [key_size, iv_size, out = std::move(out)](const key_provider_t& key, const key_provider_t& iv) {
                         std::string iv_bytes = iv(iv_size);
                         return out(key(key_size), std::move(iv_bytes));
                     }});
}

void algo_factory_impl_t::add_mac_algo(const std::string& name, unsigned key_size, mac_maker_t maker)
{
    // The key size is captured, so a maker registered with key_size 20 is handed the bytes of
    // key(20).
    mac_.add({name, [key_size, maker = std::move(maker)](const key_provider_t& key) { return maker(key(key_size)); }});
}

void algo_factory_impl_t::add_compression_algo(const std::string& name, in_compressor_maker_t in,
                                               out_compressor_maker_t out)
{
    compression_.add({name, std::move(in), std::move(out)});
}

in_cipher_creator_t algo_factory_impl_t::in_cipher_creator(const std::string& name) const
{
    const encryption_entry_t* entry = encryption_.find(name);
    return entry ? entry->in : nullptr;
}

out_cipher_creator_t algo_factory_impl_t::out_cipher_creator(const std::string& name) const
{
    const encryption_entry_t* entry = encryption_.find(name);
    return entry ? entry->out : nullptr;
}

mac_creator_t algo_factory_impl_t::mac_creator(const std::string& name) const
{
    const mac_entry_t* entry = mac_.find(name);
    return entry ? entry->creator : nullptr;
}

std::unique_ptr<in_compressor_t> algo_factory_impl_t::create_in_compressor(const std::string& name) const
{
    const compression_entry_t* entry = compression_.find(name);
    // Calling a default-constructed std::function throws std::bad_function_call, which is how an
    // unregistered name fails here.
    return entry ? entry->in() : in_compressor_maker_t()();
}

std::unique_ptr<out_compressor_t> algo_factory_impl_t::create_out_compressor(const std::string& name) const
{
    const compression_entry_t* entry = compression_.find(name);
    return entry ? entry->out() : out_compressor_maker_t()();
}

} // namespace ox::ssh::transport
