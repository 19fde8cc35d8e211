#include "ctl/commands/id_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <boost/system/system_error.hpp>

#include "common/error.h"

std::string oc_derive_id_password(const std::string& secret, const std::string& id)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // A key of no bytes is still a key: HMAC takes it as all zeros.
    static const unsigned char no_key = 0;
    const unsigned char* key = secret.empty() ? &no_key : reinterpret_cast<const unsigned char*>(secret.data());
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, secret.size(),
                   reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest, sizeof digest, &length) ||
        length < 6)
        throw boost::system::system_error(cf_make_error_code(ox::EC_UNEXPECTED_ERROR), "Cannot compute password");
    // Six bytes are exactly eight base64 characters, so no padding arises.
    unsigned char text[9];
    EVP_EncodeBlock(text, digest, 6);
    OPENSSL_cleanse(digest, sizeof digest);
    return std::string(reinterpret_cast<const char*>(text), 8);
}
