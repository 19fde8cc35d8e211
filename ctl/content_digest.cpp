#include "ctl/content_digest.h"

#include <unistd.h>

#include <cerrno>

#include "ssh/openssl_error.h"

oc_content_digest_t::oc_content_digest_t() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw ox::ssh::openssl_error("EVP_DigestInit_ex");
}

void oc_content_digest_t::update(const char* bytes, std::size_t size)
{
    if (EVP_DigestUpdate(context_.get(), bytes, size) != 1)
        throw ox::ssh::openssl_error("EVP_DigestUpdate");
}

std::string oc_content_digest_t::value() const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &size) != 1)
        throw ox::ssh::openssl_error("EVP_DigestFinal_ex");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::optional<std::string> oc_content_digest_t::of_file(int file)
{
    oc_content_digest_t digest;
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file, block, sizeof block, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return digest.value();
        digest.update(block, static_cast<std::size_t>(got));
        at += got;
    }
}
