#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ssh/cipher.h"
#include "ssh/compressor.h"
#include "ssh/kex_algo.h"
#include "ssh/mac.h"

namespace ox::ssh::transport {

// Gives `n` bytes of one derived key (RFC 4253 section 7.2).
using key_provider_t = std::function<std::string(unsigned)>;
using in_cipher_creator_t = std::function<std::unique_ptr<in_cipher_t>(const key_provider_t& key,
                                                                       const key_provider_t& iv)>;
using out_cipher_creator_t = std::function<std::unique_ptr<out_cipher_t>(const key_provider_t& key,
                                                                         const key_provider_t& iv)>;
using mac_creator_t = std::function<std::unique_ptr<mac_t>(const key_provider_t& key)>;

// The registry of the algorithms one connection offers, in preference order
// (the order of registration), and of the objects that implement them.
class algo_factory_t {
public:
    virtual ~algo_factory_t() = default;

    // Hooks around the negotiation; nothing in this system uses them.
    virtual void before_kexinit() {}

    virtual std::vector<std::string> kex_algorithms() const = 0;
    virtual bool is_supported(const std::string& kex, const std::string& hostkey) const = 0;
    virtual std::vector<std::string> hostkey_algorithms() const = 0;
    virtual std::vector<std::string> encryption_algorithms() const = 0;
    virtual std::vector<std::string> mac_algorithms() const = 0;
    virtual std::vector<std::string> compression_algorithms() const = 0;

    // The method for two registered names; std::bad_function_call otherwise.
    virtual std::unique_ptr<kex_algo_t> create_kex_algo(const std::string& kex, const std::string& hostkey) = 0;
    // A copy of the creator, empty for a name that is not registered.
    virtual in_cipher_creator_t in_cipher_creator(const std::string& name) const = 0;
    virtual out_cipher_creator_t out_cipher_creator(const std::string& name) const = 0;
    virtual mac_creator_t mac_creator(const std::string& name) const = 0;
    // std::bad_function_call for a name that is not registered.
    virtual std::unique_ptr<in_compressor_t> create_in_compressor(const std::string& name) const = 0;
    virtual std::unique_ptr<out_compressor_t> create_out_compressor(const std::string& name) const = 0;

    virtual void after_negotiation() {}
};

} // namespace ox::ssh::transport
