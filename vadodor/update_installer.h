#pragma once
// Installs what an update attempt delivers: checks the request, saves the
// product files that it replaces or removes into a numbered backup with an
// index of every product file and its digest, removes and places the files;
// and rolls the newest backup back. While a backup's change of the product
// files is under way the backup is marked unfinished, so that a failure, or a
// restart after the daemon died in the middle, puts the files of the backup
// back: the product holds either the old set of files or the new one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <boost/filesystem/path.hpp>

#include "cf_backup.pb.h"
#include "install.pb.h"
#include "vadodor/backup_store.h"
#include "vadodor/update_layout.h"

class cf_update_installer_t {
public:
    using path_t = boost::filesystem::path;

    explicit cf_update_installer_t(cf_update_layout_t layout);

    // Validates, backs up (when backups are on), removes and places. Throws
    // system error EC_INVALID_ARGUMENT for a refused path (nothing changed),
    // EC_BACKUP_FAILED when the backup failed (nothing changed), and the
    // failure of a removal or placement after the files of the backup were
    // put back.
    void install(const ox::InstallRequest& request);
    // Restores the newest backup and removes it; returns its time stamp.
    // Throws EC_NO_SUCH_ENTRY "No backup found", the index's read error,
    // EC_FILE_WAS_CHANGED when a file differs from the index (nothing
    // changed), or the I/O error of a removal or move.
    std::uint64_t rollback();
    // Finishes what a daemon that died during an installation or rollback
    // left: each unfinished backup's files are put back and the backup is
    // removed. Failures are logged, never thrown.
    void recover();

    // The number of paths of the request, after checking them: sources must
    // be absolute regular files inside the update component's directory;
    // removals and destinations absolute product paths. No path may hold a
    // "." or ".." element or reach through a symbolic link below its product
    // location (or the update directory). The first refusal logs a Warning
    // and throws system error EC_INVALID_ARGUMENT.
    std::size_t validate(const ox::InstallRequest& request) const;
    // Makes the next backup for the request and returns its directory, which
    // stays marked unfinished. Throws the backup directory's errors, or
    // EC_BACKUP_FAILED after putting back what was saved.
    path_t make_backup(const ox::InstallRequest& request);

    const cf_update_layout_t& layout() const { return layout_; }

private:
    void check_source(const path_t& source) const;
    void check_product_path(const path_t& path) const;
    void place(const ox::InstallItem& item) const;
    // Saves the chosen product files into `backup` under their names.
    void save(const path_t& backup, const std::map<path_t, std::string>& chosen) const;
    // Moves each saved copy that exists back to its product path.
    void put_back(const path_t& backup, const std::map<path_t, std::string>& chosen) const;
    // Brings the product files of the index's categories back to the index:
    // removes those it does not know, moves back every saved copy there is,
    // then removes the backup.
    void restore(const path_t& backup, const cf::Backup& index);
    // The strict checks of a rollback, before anything changes.
    void check_rollback(const path_t& backup, const cf::Backup& index) const;

    cf_update_layout_t layout_;
    cf_backup_store_t store_;
};
