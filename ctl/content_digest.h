#pragma once
// The SHA-256 digest of a file's bytes, taken while the scan reads them, so
// that a later change can tell whether the file still holds what was scanned
// when nothing else about the file shows a difference (a same-size rewrite
// with its times put back).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <openssl/evp.h>

class oc_content_digest_t {
public:
    // Throws ox::ssh::openssl_error when OpenSSL refuses.
    oc_content_digest_t();

    void update(const char* bytes, std::size_t size);
    // The digest of the bytes fed so far; more may be fed afterwards.
    std::string value() const;

    // The digest of what the open file `file` holds from its start to its
    // end; none when it cannot be read.
    static std::optional<std::string> of_file(int file);

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};
