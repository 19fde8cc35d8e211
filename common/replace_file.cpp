#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "common/ascii.h"
#include "common/full_io.h"
#include "common/system_error.h"

namespace {

constexpr std::size_t suffix_size = 6;
// What sets the temporary names apart from every name that merely looks like
// one: a product or configuration file named ".x.abcdef" is never taken for
// a leftover. No product file may carry it (the installer refuses such names).
constexpr std::string_view temporary_mark = ".orvex-tmp.";
// The most of the target's name that a temporary name holds: with the dot
// before it, the mark and the suffix, the temporary name fits whatever name
// the target may have.
constexpr std::size_t kept_name_size = NAME_MAX - 1 - temporary_mark.size() - suffix_size;

// What the temporary names begin with: a dot, the target's name (its head
// when too long) and the mark.
std::string replacement_prefix(const boost::filesystem::path& target)
{
    return "." + target.filename().string().substr(0, kept_name_size) + std::string(temporary_mark);
}

// The part that mkstemp makes: letters and digits.
bool is_suffix(std::string_view text)
{
    return text.size() == suffix_size
        && std::all_of(text.begin(), text.end(), [](char c) { return cf_ascii_is_letter(c) || cf_ascii_is_digit(c); });
}

// Copies what is left to read of `source` to `target`.
void copy_rest(int source, int target)
{
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(source, block, sizeof block);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw cf_system_error(errno, "read");
        }
        cf_write_all(target, block, static_cast<std::size_t>(got));
    }
}

// The replacement: the temporary file takes the owner and mode, `write`
// fills it, and it is synced and renamed over `target`.
void replace(const boost::filesystem::path& target, mode_t mode, const std::optional<cf_file_owner_t>& owner,
             const std::function<void(int fd)>& write)
{
    cf_replacement_file_t temporary(target);
    if (owner && ::fchown(temporary.fd(), owner->uid, owner->gid) != 0)
        throw cf_system_error(errno, "fchown");
    if (::fchmod(temporary.fd(), mode) != 0)
        throw cf_system_error(errno, "fchmod");
    write(temporary.fd());
    if (::fsync(temporary.fd()) != 0)
        throw cf_system_error(errno, "fsync");
    temporary.close();
    temporary.commit();
}

// Removes `found` when it is what this user's replacement leaves: never a
// link, a directory or another user's file that happens to be named alike.
// Returns whether it did; `error` says why a leftover may stay.
bool remove_if_left(const boost::filesystem::path& found, boost::system::error_code& error)
{
    struct stat status {};
    if (::lstat(found.c_str(), &status) != 0) {
        error.assign(errno, boost::system::system_category());
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if (::unlink(found.c_str()) != 0) {
        error.assign(errno, boost::system::system_category());
        return false;
    }
    return true;
}

bool remove_if_left(const boost::filesystem::path& found)
{
    boost::system::error_code passed_over;
    return remove_if_left(found, passed_over);
}

// Whether an error of the walk is worth telling: an entry that is gone holds
// no leftover, and one this user may not read holds none of this user's.
bool worth_telling(const boost::system::error_code& error)
{
    return error && error != boost::system::errc::no_such_file_or_directory
        && error != boost::system::errc::permission_denied;
}

// Adds the temporary names in and below `directory` to `found`. An error
// ends the listing of the one directory it happened in, never the walk.
void find_temporaries(const boost::filesystem::path& directory, std::vector<boost::filesystem::path>& found,
                      const cf_walk_failure_t& failed)
{
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        boost::system::error_code status_error;
        const fs::file_status status = entry->symlink_status(status_error);
        if (status_error) {
            if (worth_telling(status_error))
                failed(entry->path(), status_error);
            continue;
        }
        if (cf_is_replacement_name(entry->path().filename().string()))
            found.push_back(entry->path());
        if (fs::is_directory(status))
            find_temporaries(entry->path(), found, failed);
    }
    if (worth_telling(error))
        failed(directory, error);
}

} // namespace

cf_replacement_file_t::cf_replacement_file_t(const boost::filesystem::path& target)
    : target_(target),
      path_((target.parent_path() / (replacement_prefix(target) + std::string(suffix_size, 'X'))).string()),
      fd_(::mkostemp(path_.data(), O_CLOEXEC))
{
    if (fd_ < 0)
        throw cf_system_error(errno, "mkstemp");
}

cf_replacement_file_t::~cf_replacement_file_t()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(path_.c_str());
}

void cf_replacement_file_t::close()
{
    if (::close(std::exchange(fd_, -1)) != 0)
        throw cf_system_error(errno, "close");
}

void cf_replacement_file_t::commit()
{
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw cf_system_error(errno, "rename");
    committed_ = true;
    cf_sync_directory(target_.parent_path());
}

void cf_replace_file(const boost::filesystem::path& target, const std::string& bytes, mode_t mode,
                     const std::optional<cf_file_owner_t>& owner)
{
    replace(target, mode, owner, [&bytes](int fd) { cf_write_all(fd, bytes.data(), bytes.size()); });
}

void cf_replace_file_copy(const boost::filesystem::path& target, int source, mode_t mode,
                          const std::optional<cf_file_owner_t>& owner)
{
    replace(target, mode, owner, [source](int fd) { copy_rest(source, fd); });
}

bool cf_is_replacement_name(const std::string& name, const boost::filesystem::path& target)
{
    const std::string prefix = replacement_prefix(target);
    return name.starts_with(prefix) && is_suffix(std::string_view(name).substr(prefix.size()));
}

bool cf_is_replacement_name(const std::string& name)
{
    const std::size_t fixed = 1 + temporary_mark.size() + suffix_size;
    const std::size_t kept = name.size() - std::min(name.size(), fixed);
    const std::string_view text(name);
    return kept >= 1 && kept <= kept_name_size && name.front() == '.'
        && text.substr(1 + kept, temporary_mark.size()) == temporary_mark
        && is_suffix(text.substr(1 + kept + temporary_mark.size()));
}

std::vector<boost::filesystem::path> cf_remove_replacement_leftovers(const boost::filesystem::path& target)
{
    namespace fs = boost::filesystem;
    std::vector<fs::path> removed;
    const fs::path directory = target.parent_path().empty() ? "." : target.parent_path();
    boost::system::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
        if (cf_is_replacement_name(entry->path().filename().string(), target) && remove_if_left(entry->path()))
            removed.push_back(entry->path());
    return removed;
}

std::vector<boost::filesystem::path> cf_remove_temporaries_below(const boost::filesystem::path& directory,
                                                                 const cf_walk_failure_t& failed)
{
    namespace fs = boost::filesystem;
    // Removed once the listing is done, so that no directory changes while it
    // is listed.
    std::vector<fs::path> found;
    find_temporaries(directory, found, failed);
    std::erase_if(found, [&failed](const fs::path& path) {
        boost::system::error_code error;
        const bool removed = remove_if_left(path, error);
        if (worth_telling(error))
            failed(path, error);
        return !removed;
    });
    return found;
}

void cf_sync_directory(const boost::filesystem::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
