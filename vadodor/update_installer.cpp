/*
 * Carries out installations, rollbacks and recovery of product files against a numbered backup
 * store. An install checks every path first. make_backup then digests all product files, writes an
 * index that names each one and the copies it saves, and moves the replaced or removed files into
 * the backup before any removal or placement. mark_finished follows only when everything
 * succeeded, so a thrown failure restores at once and a crash leaves an unfinished backup for
 * recover. A rollback takes the newest backup and checks every digest and every free place before
 * it marks the backup unfinished and restores it.
 */
#include "vadodor/update_installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <set>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/replace_file.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_files.h"
#include "vadodor/update_source.h"

namespace fs = boost::filesystem;

namespace {

void log(cf_log_t::level_t level, const std::string& text)
{
    // Text is written only when the configured threshold cf_log_t::level_ is at or below `level`.
    if (cf_log_t::level_ <= level)
        cf_log(level, text);
}

std::string quoted(const fs::path& path)
{
    return cf_quoted_path(path.string());
}

// The Warning carries the reason and the quoted path, while the thrown error carries only
// EC_INVALID_ARGUMENT. When the refusal comes from validate nothing has changed yet; when it comes
// from place, install's handler restores the backup.
[[noreturn]] void refuse(const std::string& reason, const fs::path& path)
{
    log(cf_log_t::Warning, "Update: " + reason + ": " + quoted(path));
    throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_ARGUMENT));
}

bool has_dot_element(const fs::path& path)
{
    // Whole elements are compared, so "/a/../b" is caught while a name such as "..x" is not.
    for (const fs::path& element : path)
        if (element == "." || element == "..")
            return true;
    return false;
}

bool is_link(const fs::path& path)
{
    // lstat does not follow a final link; a path that cannot be examined, a missing one for
    // example, counts as no link.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// True when `path` or a directory between `base` and it is a symbolic link,
// so that a write there would land outside `base`. `base` is `path` itself or
// a directory that holds it.
bool reaches_through_link(const fs::path& path, const fs::path& base)
{
    // Walks up from `path` itself and stops at `base`, which is not checked, or once outside it.
    // With path /d/sub/f and base /d, f and /d/sub are checked. When base equals path (a single
    // product file), path is checked, its parent lies outside it, and the walk ends.
    fs::path step = path;
    do {
        if (is_link(step))
            return true;
        step = step.parent_path();
    } while (step != base && cf_path_inside(step, base));
    return false;
}

std::set<cf::Category> categories_of(const cf::Backup& index)
{
    // Restores touch only the product files of the categories collected here.
    std::set<cf::Category> categories;
    for (const cf::File& entry : index.entry())
        categories.insert(entry.category());
    return categories;
}

// Logs the failure of a backup, undoes what it did (a failure of that is
// logged too) and throws EC_BACKUP_FAILED.
[[noreturn]] void backup_failed(const std::exception& error, const std::function<void()>& undo = {})
{
    log(cf_log_t::Error, cf_what(error));
    // A failure of the undo is logged and swallowed, so the caller always sees EC_BACKUP_FAILED
    // and not the undo's error.
    try {
        if (undo)
            undo();
    } catch (const std::exception& failure) {
        log(cf_log_t::Error, std::string("Backup: ") + cf_what(failure));
    }
    throw boost::system::system_error(cf_make_error_code(ox::EC_BACKUP_FAILED));
}

[[noreturn]] void changed(const char* word, const fs::path& path)
{
    // `word` names the check that failed, and the text also gives the quoted path.
    throw cf_proto_exception_t(ox::EC_FILE_WAS_CHANGED, std::string(word) + ": " + quoted(path));
}

} // namespace

// store_ is built from layout_.backup_dir(), so it depends on layout_ being declared, and
// therefore initialised, before it.
cf_update_installer_t::cf_update_installer_t(cf_update_layout_t layout)
    : layout_(std::move(layout)), store_(layout_.backup_dir())
{
}

cf_update_source_t cf_update_installer_t::open_source(const path_t& source) const
{
    // Absoluteness is checked first, so a relative source never reaches cf_update_source_t::open.
    if (!source.has_root_directory())
        refuse("Path must be absolute", source);
    // An empty optional means the source failed the checks that cf_update_source_t makes against
    // the update directory.
    std::optional<cf_update_source_t> opened = cf_update_source_t::open(layout_.update_dir(), source);
    if (!opened)
        refuse("Invalid source", source);
    return std::move(*opened);
}

void cf_update_installer_t::check_product_path(const path_t& path) const
{
    if (!path.has_root_directory())
        refuse("Path must be absolute", path);
    // Containment compares elements, so "/base/../etc/x" would count as inside "/base". A path
    // with a dot element therefore gets no location and is refused, just as an UNKNOWN path is.
    const path_t location = has_dot_element(path) ? path_t() : layout_.location_of(path);
    // A product file named as the temporary files are would be taken for a
    // leftover and removed at the next start.
    if (location.empty() || cf_is_replacement_name(path.filename().string()) || reaches_through_link(path, location))
        refuse("Invalid destination", path);
    // Only regular files are product files: nothing else there is replaced or removed.
    const fs::file_type type = fs::symlink_status(path).type();
    // symlink_status does not follow links, so a link at the destination has its own type and is
    // refused. A missing destination is a new file.
    if (type != fs::regular_file && type != fs::file_not_found)
        refuse("Invalid destination", path);
}

std::size_t cf_update_installer_t::validate(const ox::InstallRequest& request) const
{
    // All sources are checked before any product path, and every check runs before install changes
    // anything, so the first refusal leaves the product untouched.
    for (const ox::InstallItem& item : request.to_place())
        open_source(item.source());
    for (const std::string& path : request.to_remove())
        check_product_path(path);
    for (const ox::InstallItem& item : request.to_place())
        check_product_path(item.destination());
    // Each placement counts its source and its destination: two placements and one removal give 5.
    // Only an empty request gives 0.
    return static_cast<std::size_t>(request.to_place_size()) * 2 + static_cast<std::size_t>(request.to_remove_size());
}

void cf_update_installer_t::install(const ox::InstallRequest& request)
{
    // An empty request returns before a backup is made, so it leaves no backup directory.
    if (validate(request) == 0)
        return;
    path_t backup;
    // With max_backups at 0 no backup is made. `backup` stays empty, a failure below cannot put
    // files back, and there is nothing to mark finished.
    if (layout_.max_backups() != 0)
        backup = make_backup(request);
    if (after_backup_)
        after_backup_();
    try {
        for (const std::string& path : request.to_remove()) {
            cf_remove_file(path);
            log(cf_log_t::Notice, "Update: removed " + quoted(path));
        }
        for (const ox::InstallItem& item : request.to_place())
            place(item);
    } catch (const std::exception&) {
        // The files of the backup go back, so that the product keeps the old set.
        if (!backup.empty()) {
            try {
                // The index is read back from disk. current_files picks the product files of its
                // categories, so restore removes what was placed, moves the saved copies back and
                // removes the backup. A failure here is only logged, and the original error is
                // rethrown.
                const cf::Backup index = cf_backup_store_t::read_index(backup);
                restore(backup, index, current_files(index, "Backup"));
            } catch (const std::exception& error) {
                log(cf_log_t::Error, std::string("Backup: ") + cf_what(error));
            }
        }
        throw;
    }
    // The backup is marked finished only after every removal and placement. A daemon that dies
    // before this point leaves it unfinished, and recover puts its files back.
    if (!backup.empty())
        cf_backup_store_t::mark_finished(backup);
}

void cf_update_installer_t::place(const ox::InstallItem& item) const
{
    const path_t destination = item.destination();
    // The source is opened and checked again at placement, not only in validate, so a source that
    // changed since then is checked as it is now.
    const cf_update_source_t source = open_source(item.source());
    if (before_move_)
        before_move_();
    // The owner and mode are set on a descriptor before the file reaches the
    // destination: no one runs it set-uid or writes it in between.
    source.move_to(destination);
    log(cf_log_t::Notice, "Update: placed " + quoted(destination));
}

cf_update_installer_t::path_t cf_update_installer_t::make_backup(const ox::InstallRequest& request)
{
    cf::Backup index;
    std::map<path_t, std::string> chosen;
    try {
        // Every product file is digested, not only those to save, so a rollback can later prove
        // that the others are unchanged. A digest failure or a name clash becomes EC_BACKUP_FAILED
        // before the backup directory exists.
        const cf_update_layout_t::digests_t files = layout_.product_files("Backup");
        chosen = choose(request, files);
        // The time stamp is in seconds since the epoch; rollback returns it.
        index.set_timestamp(static_cast<std::uint64_t>(std::time(nullptr)));
        for (const auto& [path, digest] : files) {
            cf::File& entry = *index.add_entry();
            entry.set_original_path(path.string());
            entry.set_sha256(digest);
            entry.set_category(layout_.classify(path));
            // Only the files chosen for saving get a backup_location; the rest are recorded by
            // path and digest alone.
            if (auto found = chosen.find(path); found != chosen.end())
                entry.set_backup_location(found->second);
        }
    } catch (const std::exception& error) {
        backup_failed(error);
    }
    // Errors from create_next are not caught here and escape unchanged.
    const path_t backup = store_.create_next(layout_.max_backups());
    try {
        // The index is complete before the first file moves: a restart finds
        // in it what to put back.
        cf_backup_store_t::write_index(backup, index);
        save(backup, chosen);
    } catch (const std::exception& error) {
        // The undo moves back whatever save had already moved and deletes the backup directory, so
        // a failed backup leaves the product as it was.
        backup_failed(error, [&] {
            put_back(backup, chosen);
            store_.remove(backup);
        });
    }
    return backup;
}

std::map<cf_update_installer_t::path_t, std::string>
cf_update_installer_t::choose(const ox::InstallRequest& request, const cf_update_layout_t::digests_t& files) const
{
    std::map<path_t, std::string> chosen;
    std::map<std::string, path_t> owners;
    // Two different paths with one backup name would overwrite each other's copy. For example, x
    // directly in the virus base directory and sub/x below it are both named "base/x". The same
    // path met twice, once removed and once as a destination, is saved once.
    auto choose_one = [&](const path_t& path) {
        const std::string name = layout_.backup_name(path);
        if (auto [owner, fresh] = owners.emplace(name, path); !fresh && owner->second != path)
            throw std::runtime_error("Backup: " + quoted(owner->second) + " and " + quoted(path) +
                                     " would both be saved as " + quoted(name));
        chosen.emplace(path, name);
    };
    for (const std::string& path : request.to_remove())
        choose_one(path);
    for (const ox::InstallItem& item : request.to_place())
        if (files.contains(item.destination()))
            choose_one(item.destination());
    return chosen;
}

void cf_update_installer_t::save(const path_t& backup, const std::map<path_t, std::string>& chosen) const
{
    std::set<path_t> made;
    for (const auto& [path, name] : chosen) {
        // Backup names have at most one directory level, so creating one level suffices, and each
        // such directory is made once.
        const path_t parent = path_t(name).parent_path();
        if (!parent.empty() && made.insert(parent).second)
            fs::create_directory(backup / parent);
    }
    for (const auto& [path, name] : chosen) {
        cf_move_file(path, backup / name);
        log(cf_log_t::Notice, "Backup: saved " + quoted(path) + " to " + quoted(name));
    }
}

void cf_update_installer_t::put_back(const path_t& backup, const std::map<path_t, std::string>& chosen) const
{
    for (const auto& [path, name] : chosen) {
        // A missing copy was never moved, because save stopped before it, so its product file is
        // still in place.
        if (!fs::exists(backup / name))
            continue;
        cf_move_file(backup / name, path);
        log(cf_log_t::Notice, "Backup: put back " + quoted(path));
    }
}

std::uint64_t cf_update_installer_t::rollback()
{
    // The newest backup is the last entry of store_.numbered(); the older ones stay.
    const auto backups = store_.numbered();
    if (backups.empty())
        throw cf_proto_exception_t(ox::EC_NO_SUCH_ENTRY, "No backup found");
    const path_t& backup = backups.rbegin()->second;
    log(cf_log_t::Debug, "Try to rollback from " + quoted(backup));
    const cf::Backup index = cf_backup_store_t::read_index(backup);
    const std::set<path_t> current = current_files(index, "Rollback");
    // Every check runs before mark_unfinished, so a refused rollback leaves both the backup and
    // the product files untouched.
    check_rollback(backup, index, current);
    // The backup is marked unfinished before the first move, so recover completes the restore if
    // the daemon dies during it.
    cf_backup_store_t::mark_unfinished(backup);
    restore(backup, index, current);
    return index.timestamp();
}

std::set<cf_update_installer_t::path_t> cf_update_installer_t::current_files(const cf::Backup& index,
                                                                             const std::string& who) const
{
    const std::set<cf::Category> categories = categories_of(index);
    std::set<path_t> current = layout_.product_paths(who);
    // Only files of the categories the index holds are compared or removed. If the index has no
    // WCB entry, files now in the wcb directory are neither counted nor touched.
    std::erase_if(current, [&](const path_t& path) { return !categories.contains(layout_.classify(path)); });
    return current;
}

void cf_update_installer_t::check_rollback(const path_t& backup, const cf::Backup& index,
                                           const std::set<path_t>& current) const
{
    // A saved entry needs a copy that still matches the recorded digest. An unsaved entry must
    // still be present ("Original") with the same content ("Rollback"), since the installation did
    // not touch it. An unsaved file edited after the install therefore refuses the rollback.
    for (const cf::File& entry : index.entry()) {
        const path_t path = entry.original_path();
        const bool present = current.contains(path);
        if (entry.has_backup_location()) {
            const path_t copy = backup / entry.backup_location();
            if (cf_sha256_of_file(copy) != entry.sha256())
                changed("Backup", copy);
        } else if (!present) {
            changed("Original", path);
        } else if (cf_sha256_of_file(path) != entry.sha256()) {
            changed("Rollback", path);
        }
    }
    check_restorable(index, current);
}

void cf_update_installer_t::check_restorable(const cf::Backup& index, const std::set<path_t>& current) const
{
    for (const cf::File& entry : index.entry()) {
        const path_t path = entry.original_path();
        // The place of a saved file must hold a current product file, which the copy replaces, or
        // be free inside an existing directory. A directory or link there, or a missing parent,
        // refuses the restore.
        if (entry.has_backup_location() && !current.contains(path)
            && (fs::symlink_status(path).type() != fs::file_not_found || !fs::is_directory(path.parent_path())))
            changed("Rollback", path);
    }
}

void cf_update_installer_t::restore(const path_t& backup, const cf::Backup& index, const std::set<path_t>& current)
{
    // The check repeats here because the restores in install and recover do not pass through
    // check_rollback.
    check_restorable(index, current);
    std::set<path_t> known;
    std::map<path_t, path_t> copies;
    for (const cf::File& entry : index.entry()) {
        known.insert(entry.original_path());
        if (entry.has_backup_location())
            copies.emplace(backup / entry.backup_location(), entry.original_path());
    }
    // Current product files that the index does not know, such as those the installation added,
    // are removed.
    for (const path_t& path : current) {
        if (!known.contains(path)) {
            cf_remove_file(path);
            log(cf_log_t::Notice, "Rollback: removed " + quoted(path));
        }
    }
    for (const auto& [copy, original] : copies) {
        // A missing copy is skipped: its file was never moved out, or a restore that stopped
        // earlier already moved it back.
        if (!fs::exists(copy))
            continue;
        cf_move_file(copy, original);
        log(cf_log_t::Notice, "Rollback: restored " + quoted(original));
    }
    // The backup is removed only after every copy went back.
    store_.remove(backup);
}

void cf_update_installer_t::recover()
{
    // Temporaries are removed even when no backup directory is configured.
    remove_temporaries();
    if (layout_.backup_dir().empty())
        return;
    try {
        store_.remove_debris();
        const auto backups = store_.numbered();
        // Unfinished backups are visited newest first.
        for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
            const path_t& directory = backup->second;
            if (!cf_backup_store_t::is_unfinished(directory))
                continue;
            log(cf_log_t::Warning, "Backup: putting back the files of the unfinished change in " + quoted(directory));
            // Without an index the daemon died before write_index, and so before any file moved,
            // which leaves only the directory to remove.
            if (fs::exists(directory / cf_backup_store_t::index_name)) {
                const cf::Backup index = cf_backup_store_t::read_index(directory);
                restore(directory, index, current_files(index, "Backup"));
            } else {
                store_.remove(directory);
            }
        }
    } catch (const std::exception& error) {
        // One failure ends the recovery of the remaining backups; it is logged and not thrown.
        log(cf_log_t::Error, std::string("Backup: ") + cf_what(error));
    }
}

void cf_update_installer_t::remove_temporaries() const
{
    // A placement may go into a subdirectory of a product directory.
    std::vector<path_t> removed;
    // Entries that cannot be examined are passed over with a Warning and do not stop the cleanup.
    const auto passed_over = [](const path_t& path, const boost::system::error_code& error) {
        log(cf_log_t::Warning, "Update: recovery passed over " + quoted(path) + ": " + error.message());
    };
    // Paths removed from the directories and from beside the single files are gathered first and
    // logged together at the end.
    for (const path_t& directory : layout_.directories())
        std::ranges::move(cf_remove_temporaries_below(directory, passed_over), std::back_inserter(removed));
    for (const path_t& file : layout_.single_files())
        std::ranges::move(cf_remove_replacement_leftovers(file), std::back_inserter(removed));
    for (const path_t& path : removed)
        log(cf_log_t::Notice, "Update: removed " + quoted(path) + ", left by an unfinished installation");
}
