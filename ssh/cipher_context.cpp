#include "ssh/cipher_context.h"

#include "ssh/openssl_error.h"

namespace ox::ssh::util {

cipher_context_t::cipher_context_t(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv,
                                   bool encrypt)
    : context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free)
{
    const char* init = encrypt ? "EVP_EncryptInit" : "EVP_DecryptInit";
    if (!context_)
        throw openssl_error(init);
    // OpenSSL reads exactly its own key and IV lengths; shorter strings would be overread.
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher))
        || iv.size() < static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)))
        throw openssl_error(init, ERR_PACK(ERR_LIB_EVP, 0, EVP_R_INVALID_KEY_LENGTH));
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* iv_bytes = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(context_.get(), cipher, nullptr, key_bytes, iv_bytes, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1)
        throw openssl_error(init);
}

std::uint8_t cipher_context_t::block_size() const
{
    return static_cast<std::uint8_t>(EVP_CIPHER_CTX_get_block_size(context_.get()));
}

void cipher_context_t::apply(unsigned char* data, std::size_t n)
{
    const std::size_t whole = n - n % block_size();
    // The packet layer hands whole packets of at most 64 KiB: they fit an int.
    if (whole > 0 && EVP_Cipher(context_.get(), data, data, static_cast<unsigned>(whole)) <= 0)
        throw openssl_error("EVP_Cipher");
}

} // namespace ox::ssh::util
