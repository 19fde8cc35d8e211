#include "ctl/file_place.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include "common/error.h"
#include "common/name_escape.h"
#include "ctl/content_digest.h"
#include "ctl/misplaced_file_error.h"
#include "ctl/own_link_changes.h"
#include "ctl/paths.h"
#include "ctl/stop_flag.h"
#include "ctl/temporary_name.h"

namespace {

// The file system (or the kernel) takes no flags on a rename.
bool flags_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS;
}

// Whether `now` is the status of the same version of the file as `before`,
// as far as what a change stands for tells: the content's size and
// modification time, permission bits, owner, group and link count. A rewrite
// that puts the size and the times back shows only in the change time, which
// a move of the file's name moves too.
bool unchanged_since(const struct stat& before, const struct stat& now)
{
    return oc_file_identity_t::of(now) == oc_file_identity_t::of(before) && now.st_size == before.st_size &&
           oc_same_time(now.st_mtim, before.st_mtim) && now.st_mode == before.st_mode &&
           now.st_uid == before.st_uid && now.st_gid == before.st_gid && now.st_nlink == before.st_nlink;
}

boost::filesystem::filesystem_error file_error(const char* call, const std::string& path, int error)
{
    return boost::filesystem::filesystem_error(call, path,
                                               boost::system::error_code(error, boost::system::system_category()));
}

// The path by which the kernel knows the open file `file`, when it has one
// that still names it.
std::optional<std::string> path_of(const cf_descriptor_t& file, const oc_file_identity_t& identity)
{
    char path[PATH_MAX];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(file.get())).c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof path || path[0] != '/')
        return std::nullopt;
    const std::string found(path, static_cast<std::size_t>(length));
    if (!oc_names_file(AT_FDCWD, found, identity))
        return std::nullopt;
    return found;
}

} // namespace

void oc_throw_file_error(const char* call, const std::string& path, int error)
{
    throw file_error(call, path, error);
}

bool oc_try_file_change(const std::function<bool()>& change, std::string& failure)
{
    try {
        return change();
    } catch (const oc_misplaced_file_error_t& error) {
        failure = cf_escape_controls(cf_what(error));
    } catch (const boost::filesystem::filesystem_error& error) {
        failure = cf_escape_controls(cf_what(error));
    }
    return false;
}

oc_file_place_t::oc_file_place_t(std::shared_ptr<const cf_descriptor_t> directory, std::string name, std::string path,
                                 const struct stat& as_read, std::shared_ptr<const oc_content_digest_t> content,
                                 std::shared_ptr<oc_own_link_changes_t> own_changes)
    : directory_(std::move(directory)), name_(std::move(name)), path_(std::move(path)), as_read_(as_read),
      content_(std::move(content)), own_changes_(std::move(own_changes))
{
}

std::string oc_file_place_t::path_beside(const std::string& name) const
{
    if (name == name_)
        return path_;
    return (boost::filesystem::path(path_).parent_path() / name).string();
}

bool oc_file_place_t::replace(const std::string& replacement, int replacement_file,
                              const std::function<void(const struct stat& status)>& prepare) const
{
    std::optional<held_file_t> held = hold_as_read();
    if (!held)
        return false;
    prepare(held->status);
    // The exchange moves the file's change time: whatever changed the file
    // since the first look must show before it.
    struct stat now;
    if (::fstat(held->file.get(), &now) != 0 || !unchanged_since(held->status, now) ||
        !oc_same_time(now.st_ctim, held->status.st_ctim))
        return false;
    // The file first: the replacement's change time is then never the earlier.
    if (::renameat2(dir(), name_.c_str(), dir(), replacement.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            return false;
        if (!flags_unsupported(errno))
            throw_rename_error(replacement, name_, errno);
        // A write between the look and the rename is lost here.
        if (::renameat(dir(), replacement.c_str(), dir(), name_.c_str()) != 0)
            throw_rename_error(replacement, name_, errno);
        record_own_change(*held, held->status);
        return true;
    }
    if (std::optional<struct stat> taken = unchanged_under(*held, replacement, replacement_file)) {
        drop(*held, replacement, *taken);
        return true;
    }
    if (::renameat2(dir(), replacement.c_str(), dir(), name_.c_str(), RENAME_EXCHANGE) != 0)
        throw_misplaced(*held, replacement, rename_error(replacement, name_, errno));
    end_at_stop();
    return false;
}

bool oc_file_place_t::remove() const
{
    std::optional<held_file_t> held = hold_as_read();
    if (!held)
        return false;
    std::string aside;
    if (!oc_claim_temporary_name(name_, aside, [this](const std::string& name) {
            return ::renameat2(dir(), name_.c_str(), dir(), name.c_str(), RENAME_NOREPLACE) == 0;
        })) {
        if (errno == ENOENT)
            return false;
        if (!flags_unsupported(errno))
            throw_rename_error(name_, aside, errno);
        // A write between the look and the removal is lost here.
        if (::unlinkat(dir(), name_.c_str(), 0) != 0) {
            if (errno == ENOENT)
                return false;
            oc_throw_file_error("unlink", path_, errno);
        }
        record_own_change(*held, held->status);
        return true;
    }
    if (std::optional<struct stat> taken = unchanged_under(*held, aside)) {
        drop(*held, aside, *taken);
        return true;
    }
    // A file that its owner put under the name meanwhile stays there.
    if (::renameat2(dir(), aside.c_str(), dir(), name_.c_str(), RENAME_NOREPLACE) != 0)
        throw_misplaced(*held, aside, rename_error(aside, name_, errno));
    end_at_stop();
    return false;
}

std::optional<oc_file_place_t::held_file_t> oc_file_place_t::hold_as_read() const
{
    // Held through the change: what it did to the file shows in its status after.
    cf_descriptor_t file(::openat(dir(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return std::nullopt;
        oc_throw_file_error("lstat", path_, errno);
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        oc_throw_file_error("lstat", path_, errno);
    if (!is_as_read(status))
        return std::nullopt;
    return held_file_t{std::move(file), status};
}

bool oc_file_place_t::is_as_read(const struct stat& status) const
{
    return S_ISREG(status.st_mode) && oc_file_identity_t::of(status) == oc_file_identity_t::of(as_read_) &&
           status.st_size == as_read_.st_size && oc_same_time(status.st_mtim, as_read_.st_mtim) &&
           own_changes_->explain(oc_file_identity_t::of(status), as_read_.st_ctim, status.st_ctim);
}

std::optional<struct stat> oc_file_place_t::unchanged_under(const held_file_t& held, const std::string& taken,
                                                            std::optional<int> witness) const
{
    struct stat now, witnessed;
    if (::fstatat(dir(), taken.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged_since(held.status, now))
        return std::nullopt;
    if (witness && (::fstat(*witness, &witnessed) != 0 || oc_later_time(now.st_ctim, witnessed.st_ctim)))
        return std::nullopt;
    // A rewrite that put the size and the times back before the step shows
    // in no status: the step moved the change time over it.
    if (!holds_content_as_read(held))
        return std::nullopt;
    // A write while the bytes were compared, to a part already compared,
    // shows in the change time alone when its owner put the times back.
    struct stat compared;
    if (::fstat(held.file.get(), &compared) != 0 || compared.st_size != now.st_size ||
        !oc_same_time(compared.st_ctim, now.st_ctim))
        return std::nullopt;
    return now;
}

bool oc_file_place_t::holds_content_as_read(const held_file_t& held) const
{
    // The held file itself, opened anew for reading: no name that its owner
    // may have given to another file since.
    cf_descriptor_t file(::open(("/proc/self/fd/" + std::to_string(held.file.get())).c_str(),
                                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return file && content_->matches_file(file.get(), oc_stop_flag_t::raised);
}

void oc_file_place_t::end_at_stop() const
{
    // The comparison gave up at the stop: the file is back as it was, and
    // the command ends rather than call it changed.
    if (oc_stop_flag_t::raised())
        throw oc_stopped_t();
}

void oc_file_place_t::drop(const held_file_t& held, const std::string& taken, const struct stat& status) const
{
    // Each step moves the change time, and the file's other names may be read
    // between the two: each move is recorded.
    record_own_change(held, held.status, status);
    if (::unlinkat(dir(), taken.c_str(), 0) != 0)
        throw_misplaced(held, taken, file_error("unlink", path_beside(taken), errno));
    record_own_change(held, status);
}

void oc_file_place_t::record_own_change(const held_file_t& held, const struct stat& before) const
{
    struct stat after;
    if (::fstat(held.file.get(), &after) == 0)
        record_own_change(held, before, after);
}

void oc_file_place_t::record_own_change(const held_file_t& held, const struct stat& before,
                                        const struct stat& after) const
{
    // Only a change that left what the file holds as it was: a write that
    // came in meanwhile stays a change of another version.
    if (held.status.st_nlink < 2)
        return;
    if (after.st_size == before.st_size && oc_same_time(after.st_mtim, before.st_mtim))
        own_changes_->record(oc_file_identity_t::of(before), before.st_ctim, after.st_ctim);
}

boost::filesystem::filesystem_error oc_file_place_t::rename_error(const std::string& from, const std::string& to,
                                                                  int error) const
{
    return boost::filesystem::filesystem_error("rename", path_beside(from), path_beside(to),
                                               boost::system::error_code(error, boost::system::system_category()));
}

void oc_file_place_t::throw_rename_error(const std::string& from, const std::string& to, int error) const
{
    throw rename_error(from, to, error);
}

void oc_file_place_t::throw_misplaced(const held_file_t& held, const std::string& taken,
                                      const std::exception& failure) const
{
    throw oc_misplaced_file_error_t(cf_what(failure) + whereabouts(held, taken));
}

std::string oc_file_place_t::whereabouts(const held_file_t& held, const std::string& taken) const
{
    const oc_file_identity_t identity = oc_file_identity_t::of(held.status);
    if (oc_names_file(dir(), name_, identity))
        return "";
    if (oc_names_file(dir(), taken, identity))
        return "; the original is at " + oc_quoted(path_beside(taken));
    struct stat now;
    if (::fstat(held.file.get(), &now) == 0 && now.st_nlink == 0)
        return "; the original has no name left";
    // Its owner moved it on.
    if (std::optional<std::string> moved = path_of(held.file, identity))
        return "; the original is at " + oc_quoted(*moved);
    return "; the original is no longer at " + oc_quoted(path_beside(taken));
}
