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

// Closes a descriptor on every path out of a scope.
class fd_guard_t {
public:
    explicit fd_guard_t(int fd) : fd_(fd) {}
    ~fd_guard_t()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_guard_t(const fd_guard_t&) = delete;
    fd_guard_t& operator=(const fd_guard_t&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the failure that a deferred close would lose.
    void close()
    {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            throw cf_system_error(errno, "close");
    }

private:
    int fd_;
};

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

// The replacement: `write` fills the temporary file, which then takes the
// owner and mode, is synced and renamed over `target`.
void replace(const boost::filesystem::path& target, mode_t mode, const std::optional<cf_file_owner_t>& owner,
             const std::function<void(int fd)>& write)
{
    std::string name = (target.parent_path() / (replacement_prefix(target) + std::string(suffix_size, 'X'))).string();
    fd_guard_t fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw cf_system_error(errno, "mkstemp");
    try {
        if (owner && ::fchown(fd.get(), owner->uid, owner->gid) != 0)
            throw cf_system_error(errno, "fchown");
        if (::fchmod(fd.get(), mode) != 0)
            throw cf_system_error(errno, "fchmod");
        write(fd.get());
        if (::fsync(fd.get()) != 0)
            throw cf_system_error(errno, "fsync");
        fd.close();
        if (::rename(name.c_str(), target.c_str()) != 0)
            throw cf_system_error(errno, "rename");
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    cf_sync_directory(target.parent_path());
}

} // namespace

void cf_replace_file(const boost::filesystem::path& target, const std::string& bytes, mode_t mode,
                     const std::optional<cf_file_owner_t>& owner)
{
    replace(target, mode, owner, [&bytes](int fd) { cf_write_all(fd, bytes.data(), bytes.size()); });
}

void cf_replace_file_copy(const boost::filesystem::path& target, int source, mode_t mode)
{
    replace(target, mode, std::nullopt, [source](int fd) { copy_rest(source, fd); });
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
