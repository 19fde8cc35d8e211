#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/ascii.h"
#include "common/full_io.h"
#include "common/system_error.h"

namespace {

// What the temporary names begin with: a dot, the target's name and a dot.
std::string replacement_prefix(const boost::filesystem::path& target)
{
    return "." + target.filename().string() + ".";
}

constexpr std::size_t suffix_size = 6;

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
    return name.size() == prefix.size() + suffix_size && name.starts_with(prefix)
        && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return cf_ascii_is_letter(c) || cf_ascii_is_digit(c); });
}

void cf_sync_directory(const boost::filesystem::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
