/*
 * Resolves each given path from "/" one element at a time through O_PATH descriptors. It keeps a
 * queue of elements still to go and the text reached so far in step with an open directory
 * descriptor. A symbolic link on the way is read and its elements put at the front of the queue.
 * That happens only when cf_trusted_owner accepts the link's owner and the directory that holds it
 * passes only_root_writes. Any other link throws oc_symlink_skipped_t. oc_open_without_links
 * reopens a reached directory from "/" with no link allowed at all.
 */
#include "ctl/given_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include <boost/filesystem/path.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "common/system_error.h"
#include "common/trusted_owner.h"
#include "ctl/owned_path.h"
#include "ctl/paths.h"

namespace {

using directory_t = std::shared_ptr<const cf_descriptor_t>;

// Root's link in a directory that others may write (a sticky one too) may
// have been put in place of what root made there.
bool only_root_writes(int directory)
{
    struct stat status {};
    // A failed fstat also counts as a directory that others may write.
    return ::fstat(directory, &status) == 0 && cf_trusted_owner(status.st_uid) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The text of the link `link` (an O_PATH descriptor of it) in `directory`,
// when the link may be followed.
std::string followed_link(int directory, int link)
{
    struct stat status {};
    if (::fstat(link, &status) != 0)
        throw cf_system_error(errno, "lstat");
    if (!cf_trusted_owner(status.st_uid) || !only_root_writes(directory))
        throw oc_symlink_skipped_t();
    char text[PATH_MAX];
    // With an empty name and an O_PATH descriptor of the link itself, readlinkat reads that link
    // rather than a name inside a directory.
    const ssize_t length = ::readlinkat(link, "", text, sizeof text);
    if (length < 0)
        throw cf_system_error(errno, "readlink");
    // A result that fills the whole buffer may have been cut short, so it is refused rather than
    // used.
    if (length == static_cast<ssize_t>(sizeof text))
        throw cf_system_error(ENAMETOOLONG, "readlink");
    return std::string(text, static_cast<std::size_t>(length));
}

} // namespace

oc_symlink_skipped_t::oc_symlink_skipped_t()
    : cf_exception_t(cf_make_error_code(ox::EC_PERMISSION_DENIED), "Symlink skipped")
{
}

std::string oc_reach_given_path(const std::string& path)
{
    std::deque<std::string> rest;
    // `rest` is the queue of elements still to resolve. A followed link pushes its own elements in
    // front of what remains. For example, with /a/l/c, where l is "x/y", the queue after l is x,
    // y, c.
    oc_prepend_elements(oc_absolute_path(path), rest);
    // The path reached so far, "" standing for "/", and its directory.
    std::string reached;
    directory_t directory = oc_open_without_links("/");
    int links = 0;
    while (!rest.empty()) {
        const std::string element = rest.front();
        rest.pop_front();
        if (element == "..") {
            // The parent of where a link led, as the kernel takes it; opened
            // again by name, so that the path and the descriptor stay one.
            if (!reached.empty())
                reached.erase(reached.rfind('/'));
            // The new directory comes from oc_open_without_links, so a link swapped into a parent
            // since then throws instead of being followed.
            directory = oc_open_without_links(reached);
            continue;
        }
        cf_descriptor_t node(::openat(directory->get(), element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // Any failure to open the last element returns the path unresolved, and the walk reports
        // it later.
        if (!node && rest.empty())
            return reached + "/" + element;
        struct stat status {};
        // errno comes from whichever of openat or fstat failed.
        if (!node || ::fstat(node.get(), &status) != 0)
            throw cf_system_error(errno, "lstat");
        if (!S_ISLNK(status.st_mode)) {
            reached += "/" + element;
            directory = std::make_shared<const cf_descriptor_t>(std::move(node));
            continue;
        }
        // The count covers the whole path, not each link, so it is a limit on the total number of
        // links followed.
        if (++links > oc_max_links)
            throw cf_system_error(ELOOP, "lstat");
        const std::string text = followed_link(directory->get(), node.get());
        // Text that starts with "/" restarts the resolution at the root. A relative link is
        // resolved from the directory that holds the link, because `reached` is left as it is.
        if (!text.empty() && text.front() == '/') {
            reached.clear();
            directory = oc_open_without_links("/");
        }
        oc_prepend_elements(text, rest);
    }
    return reached.empty() ? "/" : reached;
}

std::vector<std::string> oc_reach_given_paths(const std::vector<std::string>& paths,
                                              const oc_walk_callbacks_t& callbacks)
{
    std::vector<std::string> reached;
    for (const auto& path : paths) {
        try {
            reached.push_back(oc_reach_given_path(path));
        } catch (const oc_symlink_skipped_t&) {
            if (callbacks.subtree_failed)
                callbacks.subtree_failed(path, std::current_exception());
            else
                oc_walk_warning(path, std::current_exception());
        } catch (const std::exception&) {
            oc_walk_warning(path, std::current_exception());
        }
    }
    return reached;
}

bool oc_link_took_place(int error)
{
    return error == ENOTDIR || error == ELOOP;
}

std::shared_ptr<const cf_descriptor_t> oc_open_without_links(const std::string& path)
{
    cf_descriptor_t directory(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        throw cf_system_error(errno, "open");
    // relative_path drops the leading "/", so an empty path or "/" returns the root itself. Each
    // part is opened with O_DIRECTORY and O_NOFOLLOW.
    for (const boost::filesystem::path& part : boost::filesystem::path(path).relative_path()) {
        cf_descriptor_t next(::openat(directory.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            // ELOOP or ENOTDIR here means a link held the part's name at the moment it was opened.
            if (oc_link_took_place(error))
                throw oc_symlink_skipped_t();
            throw cf_system_error(error, "open");
        }
        directory = std::move(next);
    }
    return std::make_shared<const cf_descriptor_t>(std::move(directory));
}
