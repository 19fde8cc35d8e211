#include "ctl/temp_parent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include <boost/system/error_code.hpp>

#include "common/log.h"
#include "common/system_error.h"
#include "common/trusted_owner.h"
#include "ctl/owned_path.h"
#include "ctl/paths.h"

namespace {

const char* const open_to_others = "is open to other users";

// The reason of the Warning for a directory that a call on it failed with `error`.
std::string cannot_hold(int error)
{
    return "cannot hold a private directory: " + boost::system::system_category().message(error);
}

// Nobody but root and the tool's user can rename, replace or remove what lies
// in the directory: it is theirs, and others cannot write it or, where they
// can, the sticky bit keeps them to their own entries.
bool closed_to_others(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && cf_trusted_owner(status.st_uid)
           && ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// Why the directory just opened as `dir` cannot be on the way, or "".
std::string refusal(const cf_descriptor_t& dir)
{
    if (!dir)
        return cannot_hold(errno);
    return closed_to_others(dir.get()) ? "" : open_to_others;
}

// Opens the directory at the real path `path` into `dir`, element by element
// from "/" without following a link (one that appeared since the path was
// resolved is refused), each element checked; returns why it failed, or "".
std::string open_checked(const std::string& path, cf_descriptor_t& dir)
{
    dir = cf_descriptor_t(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reason = refusal(dir);
    std::istringstream elements(path);
    for (std::string element; reason.empty() && std::getline(elements, element, '/');) {
        if (element.empty())
            continue;
        dir = cf_descriptor_t(::openat(dir.get(), element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        reason = refusal(dir);
    }
    return reason;
}

// "/tmp", checked as every other parent.
oc_temp_parent_t open_fallback_parent()
{
    cf_descriptor_t fd;
    if (!open_checked(oc_fallback_temp_parent, fd).empty())
        throw cf_system_error(EACCES, std::string("Temporary directory ") + oc_quoted(oc_fallback_temp_parent));
    return {oc_fallback_temp_parent, std::move(fd)};
}

// The first of the variables that name the temporary directory, else "/tmp".
std::string named_temp_parent()
{
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(name))
            return value;
    return oc_fallback_temp_parent;
}

// The directory `given` names, opened and checked, or why it cannot be the parent.
struct candidate_t {
    oc_temp_parent_t parent;
    std::string refusal;
};

candidate_t open_candidate(const std::string& given)
{
    candidate_t candidate;
    // A relative path would depend on where the tool was started.
    if (given.empty() || given.front() != '/') {
        candidate.refusal = "is not an absolute path";
        return candidate;
    }
    char resolved[PATH_MAX];
    if (!::realpath(given.c_str(), resolved)) {
        candidate.refusal = cannot_hold(errno);
        return candidate;
    }
    candidate.parent.path = resolved;
    // Another user's link on the way could lead the tool anywhere, and be
    // turned elsewhere at any time: such a way is as open as a directory
    // that others can write.
    candidate.refusal = oc_foreign_element(given) ? open_to_others
                                                  : open_checked(candidate.parent.path, candidate.parent.fd);
    return candidate;
}

oc_temp_parent_t fall_back_from(const std::string& parent, const std::string& reason)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning,
               "Temporary directory " + oc_quoted(parent) + " " + reason + "; using " + oc_quoted(oc_fallback_temp_parent));
    return open_fallback_parent();
}

} // namespace

oc_temp_parent_t oc_open_temp_parent()
{
    const std::string given = named_temp_parent();
    candidate_t candidate = open_candidate(given);
    if (candidate.refusal.empty())
        return std::move(candidate.parent);
    // Nothing else to try: the fallback fails as it did.
    if (given == oc_fallback_temp_parent || candidate.parent.path == oc_fallback_temp_parent)
        return open_fallback_parent();
    return fall_back_from(given, candidate.refusal);
}

oc_temp_parent_t oc_fall_back_after(const std::string& parent, int error)
{
    return fall_back_from(parent, cannot_hold(error));
}
