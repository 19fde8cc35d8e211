#include "vadodor/update_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/replace_file.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_layout.h"

namespace fs = boost::filesystem;

namespace {

boost::system::error_code last_error()
{
    return {errno, boost::system::system_category()};
}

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
    std::vector<path_t> below(std::next(source.begin(), std::distance(directory.begin(), directory.end())),
                              source.end());
    cf_descriptor_t parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t at = 0; parent && at + 1 < below.size(); ++at) {
        if (!is_name(below[at]))
            return std::nullopt;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        parent = cf_descriptor_t(::openat(parent.get(), below[at].c_str(), flags));
    }
    if (!parent || !is_name(below.back()))
        return std::nullopt;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    cf_descriptor_t file(::openat(parent.get(), below.back().c_str(), flags));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return std::nullopt;
    return cf_update_source_t(source, std::move(parent), below.back().string(), std::move(file), status);
}

void cf_update_source_t::move_to(const path_t& target) const
{
    if (::renameat(directory_.get(), name_.c_str(), AT_FDCWD, target.c_str()) == 0) {
        struct stat moved {};
        if (::lstat(target.c_str(), &moved) == 0 && moved.st_dev == status_.st_dev && moved.st_ino == status_.st_ino)
            return;
        // Another file took the source's name after the check: it goes back.
        ::renameat(AT_FDCWD, target.c_str(), directory_.get(), name_.c_str());
        throw cf_proto_exception_t(ox::EC_FILE_WAS_CHANGED, cf_error_text(ox::EC_FILE_WAS_CHANGED) + ": " +
                                                               cf_quoted_path(path_.string()));
    }
    if (errno != EXDEV)
        throw fs::filesystem_error("rename", path_, target, last_error());
    cf_replace_file_copy(target, file_.get(), status_.st_mode & 07777);
    if (::unlinkat(directory_.get(), name_.c_str(), 0) != 0)
        throw fs::filesystem_error("remove", path_, last_error());
}
