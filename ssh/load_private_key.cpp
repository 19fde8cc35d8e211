/*
 * Loads an unencrypted RSA or DSA private key from a PEM file and wraps it in the matching signing
 * host key. OpenSSL's error queue is cleared before the read, so the error reported belongs to
 * this read, and it is cleared again on each failure path.
 */
#include "ssh/load_private_key.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "ssh/error.h"
#include "ssh/init_openssl.h"
#include "ssh/scoped_key.h"
#include "ssh/signing_key_dss.h"
#include "ssh/signing_key_rsa.h"

namespace ox::ssh {
namespace {

// Refuses every pass-phrase request and notes that one was made.
int refuse_pass_phrase(char*, int, int, void* asked)
{
    *static_cast<bool*>(asked) = true;
    // Returning -1 makes the PEM reader fail instead of prompting.
    return -1;
}

} // namespace

std::unique_ptr<signature_capable_hostkey_t> load_private_key(boost::asio::io_context& loop, const std::string& path)
{
    // The "e" mode opens the file close-on-exec; fclose runs on every exit, including throws.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
    if (!file)
        throw boost::system::system_error(errno, boost::system::system_category(),
                                          "Cannot open file '" + path + "'");
    util::init_openssl();
    ERR_clear_error();
    bool asked = false;
    util::scoped_key_t key(PEM_read_PrivateKey(file.get(), nullptr, refuse_pass_phrase, &asked));
    // Checked before the null key, since after a refused pass phrase the read also fails and would
    // otherwise be reported as a plain OpenSSL error.
    if (asked) {
        ERR_clear_error();
        throw boost::system::system_error(error_t::encrypted_private_key);
    }
    if (!key) {
        const unsigned long error = ERR_get_error();
        ERR_clear_error();
        throw boost::system::system_error(static_cast<int>(error), boost::asio::error::get_ssl_category(),
                                          "Cannot load private key '" + path + "'");
    }
    const int type = EVP_PKEY_get_base_id(key.get());
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA)
        throw boost::system::system_error(error_t::unsupported_private_key_type);
    // The signing key holds a reference of its own; ours goes with `key`.
    EVP_PKEY_up_ref(key.get());
    if (type == EVP_PKEY_RSA) {
        util::scoped_rsa_t own(key.get());
        return std::make_unique<signature_capable_hostkey::ssh_rsa_t>(loop, std::move(own));
    }
    util::scoped_dsa_t own(key.get());
    return std::make_unique<signature_capable_hostkey::ssh_dss_t>(loop, std::move(own));
}

} // namespace ox::ssh
