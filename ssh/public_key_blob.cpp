/*
 * Builds SSH wire-format key blobs: the type name as a string, then each number, fetched from the
 * key by its OpenSSL name, as an mpint.
 */
#include "ssh/public_key_blob.h"

#include <openssl/core_names.h>

#include "ssh/wire_writer.h"

namespace ox::ssh::util {

std::string public_key_blob(const scoped_rsa_t& key)
{
    payload_t blob;
    write_string(blob, "ssh-rsa");
    // The blob puts e before n, whatever order the key was built in.
    write_mpint(blob, key.parameter(OSSL_PKEY_PARAM_RSA_E));
    write_mpint(blob, key.parameter(OSSL_PKEY_PARAM_RSA_N));
    return to_string(blob);
}

std::string public_key_blob(const scoped_dsa_t& key)
{
    payload_t blob;
    write_string(blob, "ssh-dss");
    for (const char* name : {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PUB_KEY})
        write_mpint(blob, key.parameter(name));
    return to_string(blob);
}

} // namespace ox::ssh::util
