#pragma once
// The SHA-256 digest of a file's bytes, taken while the scan reads them, so
// that a later change can tell whether the file still holds what was scanned
// when nothing else about the file shows a difference (a same-size rewrite
// with its times put back).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <openssl/evp.h>

class oc_content_digest_t {
public:
    // Throws ox::ssh::openssl_error when OpenSSL refuses.
    oc_content_digest_t();

    void update(const char* bytes, std::size_t size);
    // The digest of the bytes fed so far; more may be fed afterwards.
    std::string value() const;

    // Whether the open file `file` holds, from its start to its end, the
    // bytes fed so far and no more. It reads at most one byte past their
    // size, so that a file grown since (to any size) costs no more than one
    // that was not, and asks `stopped` between blocks: false when the file
    // cannot be read or `stopped` says so.
    bool matches_file(int file, const std::function<bool()>& stopped) const;

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
    std::uint64_t size_ = 0;
};
