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

// Whether `signature` is the key's signature of SHA-1 of `data`; OpenSSL
// failures other than a wrong signature throw openssl_error ("RSA_verify",
// "DSA_do_verify").
bool rsa_verify(const scoped_key_t& key, const std::string& data, const std::string& signature);
bool dsa_verify(const scoped_key_t& key, const std::string& data, const scoped_dsa_sig_t& signature);

} // namespace ox::ssh::util
