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
#include <functional>
#include <map>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

#include "cf_backup.pb.h"
#include "install.pb.h"
#include "vadodor/backup_store.h"
#include "vadodor/update_layout.h"
#include "vadodor/update_source.h"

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
    // left: the temporary files beside product files are removed (also with
    // backups off), each unfinished backup's files are put back and the
    // backup is removed. Failures are logged, never thrown.
    void recover();

    // The number of paths of the request, after checking them: sources must
    // be absolute regular files with one link inside the update component's
    // directory (cf_update_source_t); removals and destinations absolute
    // product paths that are regular files or do not exist. No path may hold
    // a "." or ".." element, be named as the temporary files beside product
    // files are (cf_is_replacement_name), or reach through a symbolic link
    // below its product location (or the update directory). The first
    // refusal logs a Warning and throws system error EC_INVALID_ARGUMENT.
    std::size_t validate(const ox::InstallRequest& request) const;
    // Makes the next backup for the request and returns its directory, which
    // stays marked unfinished. Throws EC_BACKUP_FAILED before anything changes
    // when a product file cannot be digested or two files to save would share
    // a name in the backup; the backup directory's errors; or EC_BACKUP_FAILED
    // after putting back what was saved.
    path_t make_backup(const ox::InstallRequest& request);

    const cf_update_layout_t& layout() const { return layout_; }
    // Runs after the backup, before the first file is removed or placed.
    // Tests change the sources there.
    void set_after_backup(std::function<void()> hook) { after_backup_ = std::move(hook); }
    // Runs for each file to place, after its source was opened and checked,
    // before it is moved. Tests change the source there.
    void set_before_move(std::function<void()> hook) { before_move_ = std::move(hook); }

private:
    // The checked source; refuses as validate does.
    cf_update_source_t open_source(const path_t& source) const;
    void check_product_path(const path_t& path) const;
    // The product files to save and their names in the backup: the paths to
    // remove and the destinations among `files`. Throws std::runtime_error
    // naming both paths when two would share a name.
    std::map<path_t, std::string> choose(const ox::InstallRequest& request,
                                         const cf_update_layout_t::digests_t& files) const;
    // The product files of the index's categories; `who` begins the Warning
    // of each entry that is not a regular file.
    std::set<path_t> current_files(const cf::Backup& index, const std::string& who) const;
    void place(const ox::InstallItem& item) const;
    // Removes the temporary files that a placement, backup or rollback
    // killed before its rename left beside product files, each logged.
    void remove_temporaries() const;
    // Saves the chosen product files into `backup` under their names.
    void save(const path_t& backup, const std::map<path_t, std::string>& chosen) const;
    // Moves each saved copy that exists back to its product path.
    void put_back(const path_t& backup, const std::map<path_t, std::string>& chosen) const;
    // Brings the `current` product files back to the index: removes those it
    // does not know, moves back every saved copy there is, then removes the
    // backup. Throws EC_FILE_WAS_CHANGED before any change when a copy cannot
    // go back (check_restorable).
    void restore(const path_t& backup, const cf::Backup& index, const std::set<path_t>& current);
    // The strict checks of a rollback, every one before anything changes.
    void check_rollback(const path_t& backup, const cf::Backup& index, const std::set<path_t>& current) const;
    // Every saved file's place is free or holds a current product file, in
    // an existing directory; else throws EC_FILE_WAS_CHANGED "Rollback" with the place.
    void check_restorable(const cf::Backup& index, const std::set<path_t>& current) const;

    cf_update_layout_t layout_;
    cf_backup_store_t store_;
    std::function<void()> after_backup_;
    std::function<void()> before_move_;
};
