#include "ctl/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/system_error.h"
#include "ctl/given_path.h"
#include "ctl/paths.h"
#include "ctl/pseudo_file_system.h"
#include "ctl/walk_once.h"

namespace fs = boost::filesystem;

namespace {

void warn_about(const std::string& path, const std::exception& error)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, cf_escape_controls(cf_what(error)) + ": " + oc_quoted(path));
}

// Directories held open at once on the way down; those above are closed and
// entered again through ".." on the way back up.
const std::size_t max_open_levels = 32;

std::function<void(const std::string& path)> before_entering;

using directory_t = std::shared_ptr<const cf_descriptor_t>;

directory_t held(cf_descriptor_t descriptor)
{
    return std::make_shared<const cf_descriptor_t>(std::move(descriptor));
}

void skip_pseudo_file_system(int fd)
{
    if (!oc_pseudo_file_system_of(fd).empty())
        throw std::runtime_error("On a pseudo file system, skipped");
}

// Every root as walked and, where it exists, as its canonical path: a link's
// target is canonical, while the files under a root keep the root's spelling.
// Roots `reached` from "/" are canonical already, and what a user's root
// resolves to by now could be any file that the user links it to.
oc_link_filter_t within_roots(const std::vector<std::string>& walked, bool reached)
{
    std::vector<std::string> roots = walked;
    if (!reached) {
        for (const auto& root : walked) {
            boost::system::error_code error;
            fs::path canonical = fs::canonical(root, error);
            if (!error)
                roots.push_back(canonical.string());
        }
    }
    return [roots](const std::string& target) {
        for (const auto& root : roots)
            if (oc_path_within(target, root))
                return true;
        return false;
    };
}

struct directory_stream_closer_t {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// One directory on the way down: its names, read whole when it was entered,
// and the next one to visit. Its own name is the one before `next` in the
// level above and its path the walk's path up to `path_end`: a level holds
// nothing that another holds already, so that the walk's memory grows with
// the depth, not with its square.
struct level_t {
    // Null while closed for depth.
    directory_t directory;
    // What the files found here may still hold open after it was closed.
    std::weak_ptr<const cf_descriptor_t> closed;
    oc_file_identity_t identity;
    std::size_t path_end = 0;
    std::vector<std::string> names;
    std::size_t next = 0;
};

class walker_t {
public:
    walker_t(const oc_walk_callbacks_t& callbacks, const oc_link_filter_t& follow, bool reached)
        : callbacks_(callbacks), follow_(follow), reached_(reached)
    {
    }

    void walk(const std::string& path)
    {
        path_ = path;
        try {
            walk_given();
        } catch (const oc_symlink_skipped_t&) {
            // A link in the place of what was reached: a user turned the way elsewhere.
            subtree_failed(std::current_exception());
        } catch (const std::exception& error) {
            warn_about(path_, error);
        }
        while (!levels_.empty())
            step();
    }

private:
    void walk_given()
    {
        const fs::path given(path_);
        if (given.has_root_directory() && given.relative_path().empty()) {
            base_ = held(cf_descriptor_t(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
            given_name_ = ".";
            return enter(base_, given_name_);
        }
        std::string parent = given.parent_path().string();
        if (parent.empty())
            parent = ".";
        base_ = reached_ ? oc_open_without_links(parent) : open_given_parent(parent);
        given_name_ = given.filename().string();
        visit(base_, given_name_, parent);
    }

    // The given path up to its last name is the caller's.
    static directory_t open_given_parent(const std::string& parent)
    {
        cf_descriptor_t directory(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory)
            throw cf_system_error(errno, "lstat");
        return held(std::move(directory));
    }

    void step()
    {
        stop_if_asked();
        level_t& top = levels_.back();
        if (top.next == top.names.size())
            return leave();
        const std::string name = top.names[top.next++];
        const directory_t directory = top.directory;
        const std::size_t parent_end = top.path_end;
        if (!path_.ends_with('/'))
            path_ += '/';
        path_ += name;
        try {
            // The parent's path is the walk's path, which nothing changes until the name is visited.
            visit(directory, name, std::string_view(path_).substr(0, parent_end));
        } catch (const std::exception& error) {
            warn_about(path_, error);
        }
        // Back to the directory that the walk is in, the one entered if any.
        path_.resize(levels_.back().path_end);
    }

    // The name `name` in `directory` (at `parent`), the walk's path leading
    // to it, looked at without following it.
    void visit(const directory_t& directory, const std::string& name, std::string_view parent)
    {
        cf_descriptor_t node(::openat(directory->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!node || ::fstat(node.get(), &status) != 0)
            throw cf_system_error(errno, "lstat");
        if (S_ISREG(status.st_mode)) {
            skip_pseudo_file_system(node.get());
            hand_on(oc_walked_file_t{path_, directory, name, oc_file_identity_t::of(status)});
        } else if (S_ISDIR(status.st_mode)) {
            enter(directory, name);
        } else if (S_ISLNK(status.st_mode)) {
            // A reached path was no link when it was reached.
            if (reached_ && levels_.empty())
                throw oc_symlink_skipped_t();
            walk_link(directory, name, std::string(parent));
        } else {
            throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
        }
    }

    // The directory `name` in `parent`, at the walk's path.
    void enter(const directory_t& parent, const std::string& name)
    {
        if (before_entering)
            before_entering(path_);
        // Whatever the name holds now: a link there is not a directory to enter.
        cf_descriptor_t directory(::openat(parent->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!directory) {
            const int error = errno;
            if (oc_link_took_place(error))
                return subtree_failed(std::make_exception_ptr(oc_symlink_skipped_t()));
            return subtree_failed(std::make_exception_ptr(cf_system_error(error, "opendir")));
        }
        skip_pseudo_file_system(directory.get());
        struct stat status;
        if (::fstat(directory.get(), &status) != 0)
            return subtree_failed(std::make_exception_ptr(cf_system_error(errno, "opendir")));
        level_t level;
        level.identity = oc_file_identity_t::of(status);
        level.path_end = path_.size();
        level.names = read_names(directory.get());
        level.directory = held(std::move(directory));
        levels_.push_back(std::move(level));
        close_beyond(levels_.size());
    }

    // Closes the shallowest of the first `levels` when more of them than
    // max_open_levels are open.
    void close_beyond(std::size_t levels)
    {
        if (levels - first_open_ > max_open_levels) {
            level_t& shallowest = levels_[first_open_++];
            shallowest.closed = shallowest.directory;
            shallowest.directory.reset();
        }
    }

    // All names at once, so that the directory can be closed while the walk
    // is deeper down. A failure keeps the names read before it.
    std::vector<std::string> read_names(int directory)
    {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, directory_stream_closer_t> stream(
            ::fdopendir(::fcntl(directory, F_DUPFD_CLOEXEC, 0)));
        if (!stream) {
            subtree_failed(std::make_exception_ptr(cf_system_error(errno, "opendir")));
            return names;
        }
        for (;;) {
            stop_if_asked();
            errno = 0;
            const dirent* entry = ::readdir(stream.get());
            if (!entry)
                break;
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        if (errno != 0)
            subtree_failed(std::make_exception_ptr(cf_system_error(errno, "readdir")));
        return names;
    }

    // Back up one level, entering the parent again if it was closed.
    void leave()
    {
        const directory_t below = levels_.back().directory;
        levels_.pop_back();
        if (levels_.empty())
            return;
        level_t& top = levels_.back();
        path_.resize(top.path_end);
        if (levels_.size() > first_open_)
            return;
        first_open_ = levels_.size() - 1;
        top.directory = top.closed.lock();
        if (top.directory)
            return;
        // ".." of a directory that was moved meanwhile is another directory:
        // the way down is then taken again.
        cf_descriptor_t up(::openat(below->get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (up && ::fstat(up.get(), &status) == 0 && oc_file_identity_t::of(status) == top.identity)
            top.directory = held(std::move(up));
        else
            enter_again();
    }

    // The levels below the deepest one that a file still holds open (or all,
    // from the given path's parent) entered again by the names they were
    // found by, each only while it is still the directory that the walk
    // entered there. The first that is not is a directory moved or replaced
    // meanwhile: its subtree fails, and the walk goes on in the level above.
    void enter_again()
    {
        std::size_t depth = levels_.size() - 1;
        directory_t directory;
        while (depth > 0 && !(directory = levels_[depth - 1].closed.lock()))
            --depth;
        if (directory)
            levels_[depth - 1].directory = directory;
        else
            directory = base_;
        first_open_ = depth > 0 ? depth - 1 : 0;
        for (; depth < levels_.size(); ++depth) {
            cf_descriptor_t again(::openat(directory->get(), name_of(depth).c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat status;
            if (!again || ::fstat(again.get(), &status) != 0 || oc_file_identity_t::of(status) != levels_[depth].identity)
                return moved(depth);
            directory = held(std::move(again));
            levels_[depth].directory = directory;
            close_beyond(depth + 1);
        }
    }

    // The name that the level at `depth` was entered by.
    const std::string& name_of(std::size_t depth) const
    {
        if (depth == 0)
            return given_name_;
        const level_t& parent = levels_[depth - 1];
        return parent.names[parent.next - 1];
    }

    // The level at `depth` and those below it end as a failed subtree.
    void moved(std::size_t depth)
    {
        path_.resize(levels_[depth].path_end);
        subtree_failed(std::make_exception_ptr(std::runtime_error("Directory moved while it was walked")));
        levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(depth), levels_.end());
        if (!levels_.empty())
            path_.resize(levels_.back().path_end);
    }

    void walk_link(const directory_t& directory, const std::string& name, const std::string& parent)
    {
        cf_descriptor_t target(::openat(directory->get(), name.c_str(), O_PATH | O_CLOEXEC));
        struct stat status;
        if (!target || ::fstat(target.get(), &status) != 0)
            throw cf_system_error(errno, "stat");
        if (!S_ISREG(status.st_mode))
            throw std::runtime_error("Symlink skipped");
        skip_pseudo_file_system(target.get());
        char text[4096];
        ssize_t length = ::readlinkat(directory->get(), name.c_str(), text, sizeof text);
        // No link by now: the name was swapped since it was looked at.
        if (length < 0 && errno == EINVAL)
            return not_scanned(std::make_exception_ptr(cf_proto_exception_t(ox::EC_FILE_WAS_CHANGED,
                                                                            cf_error_text(ox::EC_FILE_WAS_CHANGED))));
        if (length < 0)
            throw cf_system_error(errno, "readlink");
        // The link led to a regular file: where the way to it no longer
        // leads there, a name on the way was changed since, and the path is
        // not scanned.
        fs::path linked;
        try {
            linked = fs::canonical(fs::path(std::string(text, static_cast<std::size_t>(length))), parent);
        } catch (const std::exception&) {
            return not_scanned(std::current_exception());
        }
        if (follow_ && !follow_(linked.string()))
            throw std::runtime_error("Symlink skipped");
        // The file is taken where its canonical path holds it now, and only if
        // that is the file that the link led to.
        directory_t holder;
        try {
            holder = oc_open_without_links(linked.parent_path().string());
        } catch (const std::exception&) {
            return not_scanned(std::current_exception());
        }
        const std::string target_name = linked.filename().string();
        struct stat there;
        if (::fstatat(holder->get(), target_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(there.st_mode) || oc_file_identity_t::of(there) != oc_file_identity_t::of(status))
            return not_scanned(std::make_exception_ptr(oc_symlink_skipped_t()));
        hand_on(oc_walked_file_t{linked.string(), holder, target_name, oc_file_identity_t::of(status), true});
    }

    // The regular file at the walk's path, to the caller.
    void hand_on(const oc_walked_file_t& file)
    {
        try {
            callbacks_.file(file);
        } catch (const std::exception&) {
            not_scanned(std::current_exception());
        }
    }

    // The walk's path was found and is not scanned: below a given path the
    // walk's Warning, but a given path's failure, which the caller counts,
    // so that no given path the scan never read leaves the status 0.
    void not_scanned(const std::exception_ptr& why)
    {
        if (levels_.empty())
            return subtree_failed(why);
        oc_walk_warning(path_, why);
    }

    // Between any two entries, also of a directory's names being read: a
    // tree of nothing but directories finds no file to stop at.
    void stop_if_asked() const
    {
        if (callbacks_.stopped && callbacks_.stopped())
            throw oc_walk_stopped_t();
    }

    // The directory at the walk's path could not be entered or read to its end.
    void subtree_failed(const std::exception_ptr& why)
    {
        if (callbacks_.subtree_failed)
            callbacks_.subtree_failed(path_, why);
        else
            oc_walk_warning(path_, why);
    }

    const oc_walk_callbacks_t& callbacks_;
    const oc_link_filter_t& follow_;
    // The given path was reached from "/" (oc_reach_given_path): no link on
    // the way to it is followed.
    const bool reached_;
    // The path of the directory or entry that the walk is at: the given path
    // and the names below it, grown and cut as the walk goes down and up.
    std::string path_;
    // The directory that holds the given path, and the given path's name
    // there: where the way down starts again.
    directory_t base_;
    std::string given_name_;
    std::vector<level_t> levels_;
    // Levels below this one are closed.
    std::size_t first_open_ = 0;
};

} // namespace

void oc_for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks,
                      bool links_within_roots)
{
    // Root's command that changes files takes no way to a given path that
    // another user could turn elsewhere.
    const bool reached = links_within_roots && ::geteuid() == 0;
    const std::vector<std::string> given = reached ? oc_reach_given_paths(paths, callbacks) : paths;
    std::string current;
    if (std::any_of(paths.begin(), paths.end(), [](const auto& path) { return !fs::path(path).has_root_directory(); }))
        current = oc_current_path();
    // A relative path is made canonical when its turn comes: a missing one
    // ends the command only after the paths before it were walked.
    auto walked = [&current](const std::string& path) {
        return fs::path(path).has_root_directory() ? path : fs::canonical(path, current).string();
    };
    oc_link_filter_t follow;
    if (links_within_roots) {
        std::vector<std::string> roots;
        for (const auto& path : given)
            roots.push_back(walked(path));
        follow = within_roots(roots, reached);
    }
    // A name or a link costs a user nothing, but a path handed on twice
    // would be read twice and found changed by its own cure the second time.
    oc_walk_once_t once(given, current);
    for (std::size_t root = 0; root < given.size(); ++root) {
        const std::string path = walked(given[root]);
        oc_walk_callbacks_t each = callbacks;
        each.file = [&](const oc_walked_file_t& file) {
            if (once.first_time(root, path, file))
                return callbacks.file(file);
            if (cf_log_t::level_ <= cf_log_t::Debug)
                cf_log(cf_log_t::Debug, "Already scanned: " + oc_quoted(file.path));
        };
        oc_walk(path, each, follow, reached);
    }
}

void oc_walk(const std::string& path, const oc_walk_callbacks_t& callbacks, const oc_link_filter_t& follow,
             bool reached)
{
    walker_t(callbacks, follow, reached).walk(path);
}

void oc_walk_warning(const std::string& path, const std::exception_ptr& why)
{
    try {
        std::rethrow_exception(why);
    } catch (const std::exception& error) {
        warn_about(path, error);
    }
}

void oc_set_walk_before_entering(std::function<void(const std::string& path)> hook)
{
    before_entering = std::move(hook);
}
