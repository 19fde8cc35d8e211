#pragma once
// The numbered backup directories under the configured backup directory
// (000001, 000002, ...), each holding the saved files and the index
// "backup.info". A directory whose change of the product files is not
// finished holds the marker "unfinished" (an installation under way, or a
// rollback after its checks): a restart restores the product files from it.
// Directories are removed by renaming them to a hidden name first, so that a
// half-removed backup is never taken for one.

#include <cstdint>
#include <map>
#include <string>

#include <boost/filesystem/path.hpp>

#include "cf_backup.pb.h"

class cf_backup_store_t {
public:
    using path_t = boost::filesystem::path;

    static constexpr const char* index_name = "backup.info";
    static constexpr const char* unfinished_name = "unfinished";

    explicit cf_backup_store_t(path_t directory) : directory_(std::move(directory)) {}

    // The numbered subdirectories by number; none when the directory does
    // not exist. Throws filesystem errors of the listing, and std::runtime_error
    // for a name of digits beyond 32 bits.
    std::map<std::uint32_t, path_t> numbered() const;
    // Creates the directory when missing (one level), removes the oldest
    // backups until fewer than `keep` remain, and creates the next numbered
    // directory with its "unfinished" marker. Logs each removal and the
    // creation at Notice. Throws "Backup number overflow" and file-system errors.
    path_t create_next(std::uint32_t keep);
    // Removes a backup directory with everything in it; logs
    // "Backup directory removed " and the quoted path at Notice.
    void remove(const path_t& backup) const;
    // Removes what an interrupted removal left (hidden, renamed directories)
    // and the temporary files that a killed write left in the backups.
    void remove_debris() const;

    // Writes the index atomically with mode 0600. Throws std::runtime_error
    // "Backup info serializaition failed" for an index that cannot be encoded.
    static void write_index(const path_t& backup, const cf::Backup& index);
    // Reads the index. Throws cf_proto_exception_t: the open failure's code or
    // EC_DATA_CORRUPTED, with the failure's text, ": " and the quoted path.
    static cf::Backup read_index(const path_t& backup);
    static void mark_unfinished(const path_t& backup);
    static void mark_finished(const path_t& backup);
    static bool is_unfinished(const path_t& backup);

    const path_t& directory() const { return directory_; }

private:
    path_t directory_;
};
