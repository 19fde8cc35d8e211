#pragma once

#include "ssh/algo_factory_impl.h"
#include "ssh/hostkey_signature_verifier.h"

namespace ox::ssh::transport {

// The factory of a client connection: adds the key-exchange methods and the
// host-key verifiers to the tables of ciphers, MACs and compression.
class algo_factory_client_t : public algo_factory_impl_t {
public:
    using kex_maker_t = std::function<std::unique_ptr<kex_algo_t>(std::unique_ptr<hostkey_signature_verifier_t>)>;
    using hostkey_maker_t = std::function<std::unique_ptr<hostkey_signature_verifier_t>()>;

    void add_kex_algo(const std::string& name, kex_maker_t maker);
    void add_hostkey_algo(const std::string& name, hostkey_maker_t maker);

    std::vector<std::string> kex_algorithms() const override { return kex_.names(); }
    std::vector<std::string> hostkey_algorithms() const override { return hostkey_.names(); }
    // Every method registered here works with every host-key algorithm registered here.
    bool is_supported(const std::string& kex, const std::string& hostkey) const override;
    std::unique_ptr<kex_algo_t> create_kex_algo(const std::string& kex, const std::string& hostkey) override;

private:
    struct kex_entry_t {
        std::string name;
        kex_maker_t maker;
    };
    struct hostkey_entry_t {
        std::string name;
        hostkey_maker_t maker;
    };

    named_table_t<kex_entry_t> kex_;
    named_table_t<hostkey_entry_t> hostkey_;
};

// A client factory with every cipher, MAC and compression method and both
// Diffie-Hellman groups; the host-key algorithms are left to the caller.
std::unique_ptr<algo_factory_client_t> make_client_algo_factory();

} // namespace ox::ssh::transport
