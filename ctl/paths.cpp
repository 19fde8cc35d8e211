#include "ctl/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/system_error.h"

namespace fs = boost::filesystem;

std::string oc_quoted(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : cf_escape_name(path)) {
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + '"';
}

std::string oc_current_path()
{
    fs::path current = fs::current_path();
    if (!current.has_root_directory())
        throw std::runtime_error("Cannot get current directory");
    return current.string();
}

std::string oc_absolute_path(const std::string& path)
{
    if (fs::path(path).has_root_directory())
        return path;
    return (fs::path(oc_current_path()) / path).string();
}

namespace {

bool is_within(const std::string& path, const std::string& root)
{
    return path == root || (path.starts_with(root) && (root.ends_with('/') || path[root.size()] == '/'));
}

// Every root as walked and, where it exists, as its canonical path: a link's
// target is canonical, while the files under a root keep the root's spelling.
oc_link_filter_t within_roots(const std::vector<std::string>& walked)
{
    std::vector<std::string> roots = walked;
    for (const auto& root : walked) {
        boost::system::error_code error;
        fs::path canonical = fs::canonical(root, error);
        if (!error)
            roots.push_back(canonical.string());
    }
    return [roots](const std::string& target) {
        for (const auto& root : roots)
            if (is_within(target, root))
                return true;
        return false;
    };
}

} // namespace

void oc_for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback,
                      bool links_within_roots)
{
    std::string current;
    // A relative path is made canonical only when its turn comes, unless the
    // filter needs every root first.
    auto walked = [&current](const std::string& path) {
        if (fs::path(path).has_root_directory())
            return path;
        if (current.empty())
            current = oc_current_path();
        return fs::canonical(path, current).string();
    };
    oc_link_filter_t follow;
    if (links_within_roots) {
        std::vector<std::string> roots;
        for (const auto& path : paths)
            roots.push_back(walked(path));
        follow = within_roots(roots);
    }
    for (const auto& path : paths)
        oc_walk(walked(path), DT_UNKNOWN, callback, follow);
}

namespace {

void walk_link(const std::string& path, const oc_file_callback_t& callback, const oc_link_filter_t& follow)
{
    struct stat target;
    if (::stat(path.c_str(), &target) != 0)
        throw cf_system_error(errno, "stat");
    if (!S_ISREG(target.st_mode))
        throw std::runtime_error("Symlink skipped");
    char text[4096];
    ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length < 0)
        throw cf_system_error(errno, "readlink");
    fs::path parent = fs::path(path).parent_path();
    std::string linked = fs::canonical(fs::path(std::string(text, static_cast<std::size_t>(length))), parent).string();
    if (follow && !follow(linked))
        throw std::runtime_error("Symlink skipped");
    callback(linked);
}

void walk_directory(const std::string& path, const oc_file_callback_t& callback, const oc_link_filter_t& follow)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        throw cf_system_error(errno, "opendir");
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        oc_walk((fs::path(path) / name).string(), entry->d_type, callback, follow);
    }
    if (errno != 0)
        throw cf_system_error(errno, "readdir");
}

void walk_unknown(const std::string& path, const oc_file_callback_t& callback, const oc_link_filter_t& follow)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        throw cf_system_error(errno, "lstat");
    if (S_ISREG(status.st_mode))
        callback(path);
    else if (S_ISDIR(status.st_mode))
        walk_directory(path, callback, follow);
    else if (S_ISLNK(status.st_mode))
        walk_link(path, callback, follow);
    else
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
}

} // namespace

void oc_walk(const std::string& path, unsigned char type, const oc_file_callback_t& callback,
             const oc_link_filter_t& follow)
{
    try {
        switch (type) {
            case DT_REG: callback(path); break;
            case DT_LNK: walk_link(path, callback, follow); break;
            case DT_DIR: walk_directory(path, callback, follow); break;
            default: walk_unknown(path, callback, follow); break;
        }
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, cf_escape_controls(cf_what(error)) + ": " + oc_quoted(path));
    }
}
