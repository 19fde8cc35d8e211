/*
 * Takes a file that another process left below a directory and installs it at a target as the
 * daemon's own, without reopening it by path. open() walks down from a directory descriptor,
 * refusing symbolic links, and keeps the parent descriptor, the last name, the file descriptor and
 * its fstat result. move_to() works inside cf_naming_move and either renames the file itself or
 * copies from its descriptor. Both ways compare device and inode with the stored status to tell
 * whether a name still names the opened file.
 */
#include "vadodor/update_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/replace_file.h"
#include "common/system_error.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_files.h"
#include "vadodor/update_layout.h"

namespace fs = boost::filesystem;

namespace {

boost::system::error_code last_error()
{
    return {errno, boost::system::system_category()};
}

// The mode of an installed file: readable by all, writable by none, and no
// set-uid, set-gid or sticky bit.
constexpr mode_t installed_mode = 0444;

bool is_name(const fs::path& element)
{
    return element != "." && element != ".." && element != "/" && !element.empty();
}

} // namespace

cf_update_source_t::cf_update_source_t(path_t path, cf_descriptor_t directory, std::string name, cf_descriptor_t file,
                                       const struct stat& status)
    : path_(std::move(path)), directory_(std::move(directory)), name_(std::move(name)), file_(std::move(file)),
      status_(status)
{
}

std::optional<cf_update_source_t> cf_update_source_t::open(const path_t& directory, const path_t& source)
{
    if (!cf_path_inside(source, directory))
        return std::nullopt;
    // For directory /a/b and source /a/b/c/d, below is {c, d}: the elements past the directory's
    // count.
    std::vector<path_t> below(std::next(source.begin(), std::distance(directory.begin(), directory.end())),
                              source.end());
    cf_descriptor_t parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Every element but the last is opened as a directory. A failed openat leaves parent empty,
    // which ends the loop and is refused below.
    for (std::size_t at = 0; parent && at + 1 < below.size(); ++at) {
        if (!is_name(below[at]))
            return std::nullopt;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        parent = cf_descriptor_t(::openat(parent.get(), below[at].c_str(), flags));
    }
    if (!parent || !is_name(below.back()))
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting on something like a FIFO before S_ISREG rejects it.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    cf_descriptor_t file(::openat(parent.get(), below.back().c_str(), flags));
    struct stat status {};
    // A second link would leave the content reachable, and changeable, under another name after
    // the move.
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return std::nullopt;
    return cf_update_source_t(source, std::move(parent), below.back().string(), std::move(file), status);
}

void cf_update_source_t::move_to(const path_t& target) const
{
    cf_naming_move(path_, target, [&] {
        if (!is_daemons_alone() || !rename_to(target))
            copy_to(target);
    });
}

bool cf_update_source_t::is_daemons_alone() const
{
    return status_.st_uid == ::geteuid() && (status_.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool cf_update_source_t::rename_to(const path_t& target) const
{
    // Owner and mode change on the descriptor before any rename, so the file never appears beside
    // the target with the sender's settings.
    if (::fchown(file_.get(), ::geteuid(), ::getegid()) != 0)
        throw cf_system_error(errno, "fchown");
    if (::fchmod(file_.get(), installed_mode) != 0)
        throw cf_system_error(errno, "fchmod");
    cf_replacement_file_t temporary(target);
    temporary.close();
    if (::renameat(directory_.get(), name_.c_str(), AT_FDCWD, temporary.path().c_str()) != 0) {
        // EXDEV means another file system, and then the caller copies instead.
        if (errno == EXDEV)
            return false;
        throw fs::filesystem_error("rename", path_, target, last_error());
    }
    try {
        // A file swapped in at the source's name between open and rename shows up here as a
        // different inode.
        if (!names_file(AT_FDCWD, temporary.path().c_str()))
            throw cf_proto_exception_t(ox::EC_FILE_WAS_CHANGED, cf_error_text(ox::EC_FILE_WAS_CHANGED) + ": " +
                                                                   cf_quoted_path(path_.string()));
        temporary.commit();
    } catch (...) {
        // What came goes back to the source's name; when it cannot, it goes
        // with the temporary name: nothing of it stays beside the target.
        ::renameat2(AT_FDCWD, temporary.path().c_str(), directory_.get(), name_.c_str(), RENAME_NOREPLACE);
        throw;
    }
    return true;
}

void cf_update_source_t::copy_to(const path_t& target) const
{
    cf_replace_file_copy(target, file_.get(), installed_mode, cf_file_owner_t{::geteuid(), ::getegid()});
    // The name is removed only while it still names the opened file, so a file put there since
    // stays.
    if (names_file(directory_.get(), name_.c_str()) && ::unlinkat(directory_.get(), name_.c_str(), 0) != 0)
        throw fs::filesystem_error("remove", path_, last_error());
}

bool cf_update_source_t::names_file(int directory, const char* name) const
{
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW compares a symbolic link at the name itself, never its target.
    return ::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == status_.st_dev
        && status.st_ino == status_.st_ino;
}
