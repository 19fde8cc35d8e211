/*
 * Defines the "3des-cbc" cipher pair. Both directions wrap one OpenSSL context built from the same
 * EDE3 CBC cipher and differ only in the encrypt flag passed to it. Registration gives the factory
 * the key and IV sizes that OpenSSL reports, along with a constructor for each direction.
 */
#include "ssh/triple_des_cbc.h"

#include <memory>

#include "ssh/algo_factory_impl.h"

namespace ox::ssh::transport::cipher {

const EVP_CIPHER* const triple_des_cbc_ciph = EVP_des_ede3_cbc();
// These are read from OpenSSL during static initialization, so the factory derives exactly as many
// key and IV bytes as the cipher takes: 24 and 8 for three-key DES.
const unsigned triple_des_cbc_key_size = static_cast<unsigned>(EVP_CIPHER_get_key_length(triple_des_cbc_ciph));
const unsigned triple_des_cbc_iv_size = static_cast<unsigned>(EVP_CIPHER_get_iv_length(triple_des_cbc_ciph));

in::triple_des_cbc_t::triple_des_cbc_t(const std::string& key, const std::string& iv)
    : context_(triple_des_cbc_ciph, key, iv, false)
{
}

out::triple_des_cbc_t::triple_des_cbc_t(const std::string& key, const std::string& iv)
    : context_(triple_des_cbc_ciph, key, iv, true)
{
}

void add_3des_cbc(algo_factory_impl_t& factory)
{
    // The first lambda builds the decrypting (in) side and the second the encrypting (out) side,
    // each from the key and IV the factory derived.
    factory.add_encryption_algo(
        "3des-cbc", triple_des_cbc_key_size, triple_des_cbc_iv_size,
        [](std::string key, std::string iv) { return std::make_unique<in::triple_des_cbc_t>(key, iv); },
        [](std::string key, std::string iv) { return std::make_unique<out::triple_des_cbc_t>(key, iv); });
}

} // namespace ox::ssh::transport::cipher
