/*
 * Declares the concrete tables behind algo_factory_t. The add_ methods fill them at setup, the
 * name lists report them for negotiation, and the lookups turn a negotiated name into a creator or
 * a compressor. Cipher and MAC makers take ready key bytes, while the stored creators take key
 * providers instead and fetch the bytes themselves.
 */
#pragma once

#include "ssh/algo_factory.h"
#include "ssh/named_table.h"

namespace ox::ssh::transport {

// The tables of ciphers, MACs and compression methods; the key-exchange
// methods and host-key algorithms are left to the client factory.
class algo_factory_impl_t : public algo_factory_t {
public:
    using in_cipher_maker_t = std::function<std::unique_ptr<in_cipher_t>(std::string key, std::string iv)>;
    using out_cipher_maker_t = std::function<std::unique_ptr<out_cipher_t>(std::string key, std::string iv)>;
    using mac_maker_t = std::function<std::unique_ptr<mac_t>(std::string key)>;
    using in_compressor_maker_t = std::function<std::unique_ptr<in_compressor_t>()>;
    using out_compressor_maker_t = std::function<std::unique_ptr<out_compressor_t>()>;

    // The creators handed out ask the providers for exactly these sizes.
    void add_encryption_algo(const std::string& name, unsigned key_size, unsigned iv_size, in_cipher_maker_t in,
                             out_cipher_maker_t out);
    // The stored MAC creator asks its provider for key_size bytes, then passes them to maker.
    void add_mac_algo(const std::string& name, unsigned key_size, mac_maker_t maker);
    // Compression makers take no key, so they are stored as given.
    void add_compression_algo(const std::string& name, in_compressor_maker_t in, out_compressor_maker_t out);

    std::vector<std::string> encryption_algorithms() const override { return encryption_.names(); }
    std::vector<std::string> mac_algorithms() const override { return mac_.names(); }
    std::vector<std::string> compression_algorithms() const override { return compression_.names(); }

    in_cipher_creator_t in_cipher_creator(const std::string& name) const override;
    out_cipher_creator_t out_cipher_creator(const std::string& name) const override;
    mac_creator_t mac_creator(const std::string& name) const override;
    std::unique_ptr<in_compressor_t> create_in_compressor(const std::string& name) const override;
    std::unique_ptr<out_compressor_t> create_out_compressor(const std::string& name) const override;

private:
    struct encryption_entry_t {
        std::string name;
        // Stored already wrapped, with the sizes given to add_encryption_algo captured inside, so
        // the entry needs no size fields.
        in_cipher_creator_t in;
        out_cipher_creator_t out;
    };
    struct mac_entry_t {
        std::string name;
        mac_creator_t creator;
    };
    struct compression_entry_t {
        std::string name;
        // Unlike the cipher and MAC entries, these hold the raw makers, which create_in_compressor
        // and create_out_compressor call directly.
        in_compressor_maker_t in;
        out_compressor_maker_t out;
    };

    named_table_t<encryption_entry_t> encryption_;
    named_table_t<mac_entry_t> mac_;
    named_table_t<compression_entry_t> compression_;
};

} // namespace ox::ssh::transport
