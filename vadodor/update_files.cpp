/*
 * Implements the file steps of an update installation with POSIX calls. A move tries rename first
 * and falls back to copy-then-unlink only on EXDEV; errors of the copy are rewrapped as a rename
 * naming both paths. Digests stream the opened regular file through OpenSSL's SHA-256.
 */
#include "vadodor/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <boost/filesystem/exception.hpp>
#include <openssl/evp.h>

#include "common/error.h"
#include "common/regular_file.h"
#include "common/replace_file.h"
#include "common/system_error.h"
#include "vadodor/quoted_path.h"

namespace fs = boost::filesystem;

namespace {

// Reads errno when called, so it must follow the failed call directly.
boost::system::error_code last_error()
{
    return {errno, boost::system::system_category()};
}

void copy_across(const fs::path& source, const fs::path& target)
{
    struct stat status {};
    const cf_descriptor_t input = cf_open_regular_file(source, status);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
    // of st_mode.
    cf_replace_file_copy(target, input.get(), status.st_mode & 07777);
}

// Reads the descriptor to its end without closing it; the caller's descriptor object keeps it open
// until this returns.
std::string digest_of(int input)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("EVP_DigestInit_ex failed");
    unsigned char block[8192];
    for (;;) {
        const ssize_t got = ::read(input, block, sizeof block);
        // A read of zero is end of file; EINTR is retried; any other error throws with its errno.
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw cf_system_error(errno, "read");
        }
        EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        throw std::runtime_error("EVP_DigestFinal_ex failed");
    // For SHA-256 the size is 32, returned as raw bytes, not hex.
    return std::string(reinterpret_cast<const char*>(digest), size);
}

} // namespace

void cf_naming_move(const fs::path& source, const fs::path& target, const std::function<void()>& move)
{
    try {
        move();
    } catch (const fs::filesystem_error&) {
        // An error that already names paths is passed on unchanged; only other system errors are
        // rewrapped, and other exceptions pass through untouched.
        throw;
    } catch (const boost::system::system_error& error) {
        throw fs::filesystem_error("rename", source, target, error.code());
    }
}

void cf_move_file(const fs::path& source, const fs::path& target)
{
    if (::rename(source.c_str(), target.c_str()) == 0)
        return;
    // Only a cross-device rename falls back to copying; every other failure is reported as is.
    if (errno != EXDEV)
        throw fs::filesystem_error("rename", source, target, last_error());
    cf_naming_move(source, target, [&] { copy_across(source, target); });
    // The source is unlinked only after the copy has replaced the target; if the unlink fails, the
    // target already holds the content and the source remains.
    if (::unlink(source.c_str()) != 0)
        throw fs::filesystem_error("remove", source, last_error());
}

std::string cf_sha256_of_file(const fs::path& path)
{
    try {
        struct stat status {};
        return digest_of(cf_open_regular_file(path, status).get());
    } catch (const std::exception& error) {
        // Every failure, including the OpenSSL runtime errors, leaves as cf_proto_exception_t.
        throw cf_proto_exception_t(cf_proto_code_of(&error), "SHA256: " + cf_file_failure_text(error, path.string()));
    }
}

bool cf_remove_file(const fs::path& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    // A missing file gives false instead of an error.
    if (errno == ENOENT)
        return false;
    throw fs::filesystem_error("remove", path, last_error());
}
