/*
 * Keeps a running SHA-256 over the bytes fed with update and counts them, so that both can later
 * be checked against a file. value finalises a copy of the OpenSSL context, and matches_file
 * rereads the file into a fresh digest and compares its length and digest.
 */
#include "ctl/content_digest.h"

#include <unistd.h>

#include <algorithm>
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
    size_ += size;
}

std::string oc_content_digest_t::value() const
{
    // Finalising ends a context, so the copy is finalised and the stored context can still take
    // updates.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &size) != 1)
        throw ox::ssh::openssl_error("EVP_DigestFinal_ex");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

bool oc_content_digest_t::matches_file(int file, const std::function<bool()>& stopped) const
{
    oc_content_digest_t digest;
    char block[65536];
    // One byte more than was fed: with 100 bytes fed, up to 101 are read, and a 101st byte makes
    // the sizes differ.
    const std::uint64_t limit = size_ + 1;
    while (digest.size_ < limit) {
        if (stopped())
            return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, limit - digest.size_));
        const ssize_t got = ::pread(file, block, want, static_cast<off_t>(digest.size_));
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        digest.update(block, static_cast<std::size_t>(got));
    }
    // The size is compared first, so the digests are only finalised when the lengths agree.
    return digest.size_ == size_ && digest.value() == value();
}
