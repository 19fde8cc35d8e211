#pragma once
// Where the updatable product files live, as the Root and Update sections say:
// the category of a path, its name inside a backup, the product location it
// belongs to, and the product files with their digests.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "cf_backup.pb.h"

namespace ox {
class RootConfig;
class UpdateConfig;
} // namespace ox

class cf_update_layout_t {
public:
    using path_t = boost::filesystem::path;
    // Product path to the raw 32-byte SHA-256 digest of its content, by path.
    using digests_t = std::map<path_t, std::string>;

    cf_update_layout_t(const ox::RootConfig& root, const ox::UpdateConfig& update);

    // The equality rules first, then the inside rules; UNKNOWN when none matches.
    cf::Category classify(const path_t& path) const;
    // The name inside a backup directory ("base/" and the file name, ...);
    // empty for UNKNOWN.
    std::string backup_name(const path_t& path) const;
    // The setting that puts `path` in its category: the file itself for the
    // equality rules, the directory for the inside rules; empty for UNKNOWN.
    path_t location_of(const path_t& path) const;
    // Every product file that exists: the regular files among the entries of
    // the product directories (one level deep) and the single product files.
    // Anything else there (a subdirectory, a FIFO, a socket, a symbolic link)
    // is no product file: it is left out with a Warning, `who` and
    // ": skipped " and its quoted path, and nothing ever touches it.
    std::set<path_t> product_paths(const std::string& who) const;
    // The product files with their digests. Throws the digest's error
    // ("SHA256: ...") for a file that cannot be read.
    digests_t product_files(const std::string& who) const;

    // The product directories and the single product files that are set.
    std::vector<path_t> directories() const;
    std::vector<path_t> single_files() const;

    const std::string& backup_dir() const { return backup_dir_; }
    std::uint32_t max_backups() const { return max_backups_; }
    // The working directory of the process that delivers the files, where
    // their sources must lie: the Update component's, unless another is taken.
    const std::string& update_dir() const { return update_dir_; }
    void take_sources_from(std::string directory) { update_dir_ = std::move(directory); }

private:
    path_t virus_base_dir_, base_vls_, core_engine_, wcb_dir_, wcb_vls_, version_dir_, version_vls_,
        antispam_vls_, antispam_core_, antispam_dir_;
    std::string backup_dir_;
    std::uint32_t max_backups_;
    std::string update_dir_;
};

// True when the elements of `directory` lead `path` and `path` has at least one more.
bool cf_path_inside(const boost::filesystem::path& path, const boost::filesystem::path& directory);
