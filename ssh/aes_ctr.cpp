/*
 * Maps each AES size to OpenSSL's CTR cipher and builds the decrypting and encrypting objects on
 * it. add_aes_ctr registers both under the SSH name, with the key and IV lengths OpenSSL reports,
 * so the factory asks the key providers for exactly those sizes.
 */
#include "ssh/aes_ctr.h"

#include <memory>

#include "ssh/algo_factory_impl.h"

namespace ox::ssh::transport::cipher {

const EVP_CIPHER* aes_ctr_cipher(aes_type_t type)
{
    switch (type) {
    case aes128: return EVP_aes_128_ctr();
    case aes192: return EVP_aes_192_ctr();
    case aes256: return EVP_aes_256_ctr();
    }
    return nullptr;
}

in::aes_ctr_t::aes_ctr_t(aes_type_t type, const std::string& key, const std::string& iv)
    : context_(aes_ctr_cipher(type), key, iv, false)
{
}

out::aes_ctr_t::aes_ctr_t(aes_type_t type, const std::string& key, const std::string& iv)
    : context_(aes_ctr_cipher(type), key, iv, true)
{
}

void add_aes_ctr(algo_factory_impl_t& factory, aes_type_t type)
{
    // Indexed by the enum value, so the order must stay aes128, aes192, aes256 to match 0, 1 and
    // 2.
    static const char* const names[] = {"aes128-ctr", "aes192-ctr", "aes256-ctr"};
    const EVP_CIPHER* evp = aes_ctr_cipher(type);
    factory.add_encryption_algo(
        names[type], static_cast<unsigned>(EVP_CIPHER_get_key_length(evp)),
        static_cast<unsigned>(EVP_CIPHER_get_iv_length(evp)),
        [type](std::string key, std::string iv) { return std::make_unique<in::aes_ctr_t>(type, key, iv); },
        [type](std::string key, std::string iv) { return std::make_unique<out::aes_ctr_t>(type, key, iv); });
}

} // namespace ox::ssh::transport::cipher
