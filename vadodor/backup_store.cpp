/*
 * Manages numbered backup directories in one parent directory. numbered lists the subdirectories
 * whose names are all digits. create_next prunes the oldest, creates the next number and marks it
 * unfinished. mark_finished and is_unfinished tell finished backups from interrupted ones. Removal
 * renames a directory to a ".removed-" name before deleting it, and remove_debris clears what such
 * removals and killed writes left behind.
 */
#include "vadodor/backup_store.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "common/ascii.h"
#include "common/error.h"
#include "common/log.h"
#include "common/regular_file.h"
#include "common/replace_file.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_files.h"

namespace fs = boost::filesystem;

namespace {

// What a backup directory is renamed to before it is removed.
constexpr const char* removed_prefix = ".removed-";

void notice(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, text);
}

bool all_digits(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), cf_ascii_is_digit);
}

std::uint32_t number_of(const std::string& name)
{
    // The range is checked after each digit, so "4294967296" throws instead of wrapping. Leading
    // zeros are fine: "000012" yields 12.
    unsigned long long value = 0;
    for (char digit : name) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("Backup number out of range: " + name);
    }
    return static_cast<std::uint32_t>(value);
}

std::string numbered_name(std::uint32_t number)
{
    std::string digits = std::to_string(number);
    // Pads to at least six digits: 12 becomes "000012", while 1234567 stays "1234567".
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

} // namespace

std::map<std::uint32_t, fs::path> cf_backup_store_t::numbered() const
{
    std::map<std::uint32_t, fs::path> found;
    if (!fs::exists(directory_))
        return found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
        const std::string name = entry.path().filename().string();
        // Hidden ".removed-" names and other files fail the digit test and are never taken for
        // backups. If "12" and "000012" both exist, emplace keeps whichever is listed first.
        if (all_digits(name))
            found.emplace(number_of(name), entry.path());
    }
    return found;
}

fs::path cf_backup_store_t::create_next(std::uint32_t keep)
{
    if (!fs::exists(directory_))
        fs::create_directory(directory_);
    std::map<std::uint32_t, fs::path> backups = numbered();
    // With keep 3 and backups 1 to 5, backups 1, 2 and 3 are removed, leaving 4 and 5, and the
    // next is 6. With keep 0 every backup is removed and the next is 1.
    while (!backups.empty() && backups.size() >= keep) {
        remove(backups.begin()->second);
        backups.erase(backups.begin());
    }
    // The overflow check comes before the increment, because max + 1 would wrap to 0.
    if (!backups.empty() && backups.rbegin()->first == std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("Backup number overflow");
    const std::uint32_t next = backups.empty() ? 1 : backups.rbegin()->first + 1;
    const fs::path backup = directory_ / numbered_name(next);
    fs::create_directory(backup);
    // The marker is written right after creation, so a crash before the backup completes leaves a
    // directory is_unfinished reports.
    mark_unfinished(backup);
    notice("Backup directory created " + cf_quoted_path(backup.string()));
    return backup;
}

void cf_backup_store_t::remove(const fs::path& backup) const
{
    const fs::path hidden = backup.parent_path() / (removed_prefix + backup.filename().string());
    // After the rename a partly deleted tree has a name that numbered skips, and remove_debris
    // deletes it at the next recovery.
    fs::rename(backup, hidden);
    fs::remove_all(hidden);
    notice("Backup directory removed " + cf_quoted_path(backup.string()));
}

void cf_backup_store_t::remove_debris() const
{
    boost::system::error_code error;
    // The error_code overloads keep recovery from throwing. The scan ends at the first listing
    // error, and a failed removal also ends it.
    for (fs::directory_iterator entry(directory_, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().starts_with(removed_prefix))
            fs::remove_all(entry->path(), error);
    const auto passed_over = [](const fs::path& path, const boost::system::error_code& failure) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, "Backup: recovery passed over " + cf_quoted_path(path.string()) + ": "
                                          + failure.message());
    };
    for (const fs::path& removed : cf_remove_temporaries_below(directory_, passed_over))
        notice("Backup: removed " + cf_quoted_path(removed.string()) + ", left by an unfinished backup");
}

void cf_backup_store_t::write_index(const fs::path& backup, const cf::Backup& index)
{
    std::string bytes;
    // IsInitialized rejects an index with required fields unset before it is encoded.
    if (!index.IsInitialized() || !index.SerializeToString(&bytes))
        throw std::runtime_error("Backup info serializaition failed");
    cf_replace_file(backup / index_name, bytes, 0600);
}

cf::Backup cf_backup_store_t::read_index(const fs::path& backup)
{
    const fs::path path = backup / index_name;
    std::string bytes;
    try {
        // The read is capped at cf_state_file_max_size. Open and read failures are rethrown with
        // the code and text of the failure and the path.
        bytes = cf_read_regular_file(path, nullptr, cf_state_file_max_size);
    } catch (const std::exception& error) {
        throw cf_proto_exception_t(cf_proto_code_of(&error), cf_file_failure_text(error, path.string()));
    }
    cf::Backup index;
    if (!index.ParseFromString(bytes))
        throw cf_proto_exception_t(ox::EC_DATA_CORRUPTED,
                                   cf_error_text(ox::EC_DATA_CORRUPTED) + ": " + cf_quoted_path(path.string()));
    return index;
}

void cf_backup_store_t::mark_unfinished(const fs::path& backup)
{
    cf_replace_file(backup / unfinished_name, "", 0600);
}

void cf_backup_store_t::mark_finished(const fs::path& backup)
{
    cf_remove_file(backup / unfinished_name);
    cf_sync_directory(backup);
}

bool cf_backup_store_t::is_unfinished(const fs::path& backup)
{
    // A backup whose index was never written also counts as unfinished, even without the marker.
    return fs::exists(backup / unfinished_name) || !fs::exists(backup / index_name);
}
