#pragma once

#include <memory>

#include "ssh/hostkey_verifier_base.h"
#include "ssh/scoped_key.h"

namespace ox::ssh::hostkey_signature_verifier {

// Checks "ssh-dss" signatures: DSA over SHA-1 of the exchange hash, r and s
// 20 bytes each. No limit is put on the parameter sizes.
class ssh_dss_t : public verifier_base_t {
public:
    // Whether a server's DSA key may be used at all.
    class trust_t {
    public:
        virtual ~trust_t() = default;
        // Calls `callback` once, never from inside this call: (error, false),
        // or (nullptr, whether the key is trusted).
        virtual void check_trust(const util::scoped_dsa_t& key, callback_t callback) = 0;
    };

    static const std::string algo_name;

    explicit ssh_dss_t(std::unique_ptr<trust_t> trust);

private:
    void read_blobs(const std::string& key_blob, const std::string& signature_blob) override;
    void ask_trust(callback_t answer) override;
    bool signature_verifies(const std::string& data) const override;

    std::unique_ptr<trust_t> trust_;
    util::scoped_dsa_t key_;
    // r || s.
    std::string signature_;
};

} // namespace ox::ssh::hostkey_signature_verifier
