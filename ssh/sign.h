#pragma once

#include <string>

#include "ssh/scoped_dsa_sig.h"
#include "ssh/scoped_key.h"

// The two signing operations of the client, both over SHA-1 of the data.
// OpenSSL failures throw openssl_error ("RSA_sign", "DSA_do_sign").
namespace ox::ssh::util {

// The RSASSA-PKCS1-v1_5 signature, as long as the modulus in bytes.
std::string rsa_sign(const scoped_rsa_t& key, const std::string& data);
// The DSA signature (r, s).
scoped_dsa_sig_t dsa_sign(const scoped_dsa_t& key, const std::string& data);

} // namespace ox::ssh::util
