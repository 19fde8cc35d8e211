/*
 * Holds the daemon's PID file for the object's lifetime. The constructor opens the file, takes a
 * non-blocking write lock on all of it, writes the pid at offset 0 and truncates after it; the
 * destructor closes and unlinks it. Every failure goes through fail, which logs, closes the
 * descriptor and throws a bare ox::ErrorCode.
 */
#include "vadodor/pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "error.pb.h"
#include "vadodor/quoted_path.h"

cf_pid_file_t::cf_pid_file_t(cf_inventory_t&, const std::string& path) : path_(path)
{
    // There is no O_TRUNC here: emptying the file before the lock is held would wipe the pid of a
    // daemon that already runs; the file is truncated only after the write.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fail("open", errno, ox::EC_BAD_CONFIG);

    // With l_start and l_len left at zero, the lock covers the file from offset 0 to its end,
    // whatever its size; F_SETLK fails at once instead of waiting.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_SETLK, &lock) < 0) {
        int error = errno;
        // Locked by another process: the file is that daemon's and stays.
        bool taken = error == EAGAIN || error == EACCES;
        fail("fcntl lock", error, ox::EC_BAD_CONFIG, taken ? "Another configd has already started" : nullptr);
    }

    std::string text = std::to_string(::getpid()) + "\n";
    // A short write counts as a failure; with no errno to report, it is logged as EIO.
    ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    if (written != static_cast<ssize_t>(text.size()))
        fail("write", written < 0 ? errno : EIO, ox::EC_UNEXPECTED_ERROR);
    // A longer id of an earlier daemon must not remain behind ours.
    if (::ftruncate(fd_, static_cast<off_t>(text.size())) < 0)
        fail("ftruncate", errno, ox::EC_UNEXPECTED_ERROR);

    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, "PID file " + cf_quoted_path(path_));
}

cf_pid_file_t::~cf_pid_file_t()
{
    // Closing drops the lock; the file is unlinked only when a descriptor is held.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

void cf_pid_file_t::fail(const char* call, int error, int status, const char* explanation)
{
    cf_log(cf_log_t::Error,
           std::string("PID file: ") + call + ": " + std::strerror(error) + ": " + cf_quoted_path(path_));
    if (explanation)
        cf_log(cf_log_t::Error, explanation);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // The value thrown is the enum itself, not a std::exception, so callers must catch
    // ox::ErrorCode.
    throw static_cast<ox::ErrorCode>(status);
}
