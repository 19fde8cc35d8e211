/*
 * Decides whether a file found by the walk is being handed on for the first time. The constructor
 * records each given path's canonical form, or an empty string where a given absolute path is a
 * link or cannot be made canonical. first_time treats a file found by its own name as repeated
 * when its path, rebased onto its root's canonical form, lies inside an earlier root. A link's
 * target is repeated when any root holds it or when the SHA-256 digest of its path was kept
 * before.
 */
#include "ctl/walk_once.h"

#include <openssl/evp.h>

#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "ssh/openssl_error.h"

namespace fs = boost::filesystem;

bool oc_path_within(const std::string& path, const std::string& root)
{
    // A prefix match alone is not enough. With root "/a", the path "/ab" matches by prefix, but
    // the next character is 'b', not '/', so it is not within. A root that ends in '/' needs no
    // such check.
    return path == root || (path.starts_with(root) && (root.ends_with('/') || path[root.size()] == '/'));
}

namespace {

// Where the walk finds files by their own names under `path` (absolute):
// there, unless `path` is a link that the walk takes as a link.
std::string canonical_root(const fs::path& path, bool given_absolute)
{
    boost::system::error_code error;
    if (given_absolute && fs::is_symlink(fs::symlink_status(path, error)))
        return {};
    fs::path canonical = fs::canonical(path, error);
    return error ? std::string() : canonical.string();
}

// `path` found below the given path walked as `walked`, spelled from that
// path's canonical form `canonical` instead.
std::string rebased(const std::string& path, const std::string& walked, const std::string& canonical)
{
    // For example, path "/x/y/f" walked as "/x/y" with canonical form "/real/y" gives rest "/f",
    // trimmed to "f", and the result is "/real/y/f". A path equal to `walked` gives the canonical
    // form itself.
    std::string rest = path.substr(walked.size());
    if (rest.starts_with('/'))
        rest.erase(0, 1);
    if (rest.empty())
        return canonical;
    return canonical.ends_with('/') ? canonical + rest : canonical + "/" + rest;
}

} // namespace

oc_walk_once_t::oc_walk_once_t(const std::vector<std::string>& given, const std::string& current)
{
    for (const auto& path : given) {
        const bool absolute = fs::path(path).has_root_directory();
        canonical_roots_.push_back(canonical_root(absolute ? fs::path(path) : fs::path(current) / path, absolute));
    }
}

bool oc_walk_once_t::first_time(std::size_t root, const std::string& walked, const oc_walked_file_t& file)
{
    if (file.through_link) {
        for (const auto& canonical : canonical_roots_)
            if (!canonical.empty() && oc_path_within(file.path, canonical))
                return false;
        return followed_.insert(digest_of(file.path)).second;
    }
    if (canonical_roots_[root].empty())
        return true;
    const std::string path = rebased(file.path, walked, canonical_roots_[root]);
    for (std::size_t earlier = 0; earlier < root; ++earlier)
        if (!canonical_roots_[earlier].empty() && oc_path_within(path, canonical_roots_[earlier]))
            return false;
    return true;
}

oc_walk_once_t::path_digest_t oc_walk_once_t::digest_of(const std::string& path)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (EVP_Digest(path.data(), path.size(), digest, nullptr, EVP_sha256(), nullptr) != 1)
        throw ox::ssh::openssl_error("EVP_Digest");
    path_digest_t kept;
    std::memcpy(&kept.first, digest, sizeof kept.first);
    std::memcpy(&kept.second, digest + sizeof kept.first, sizeof kept.second);
    return kept;
}
