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
#include "common/system_error.h"

namespace fs = boost::filesystem;

std::string oc_quoted(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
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

void oc_for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback)
{
    std::string current;
    for (const auto& path : paths) {
        std::string walked = path;
        if (!fs::path(path).has_root_directory()) {
            if (current.empty())
                current = oc_current_path();
            walked = fs::canonical(path, current).string();
        }
        oc_walk(walked, DT_UNKNOWN, callback);
    }
}

namespace {

void walk_link(const std::string& path, const oc_file_callback_t& callback)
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
    callback(fs::canonical(fs::path(std::string(text, static_cast<std::size_t>(length))), parent).string());
}

void walk_directory(const std::string& path, const oc_file_callback_t& callback)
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
        oc_walk((fs::path(path) / name).string(), entry->d_type, callback);
    }
    if (errno != 0)
        throw cf_system_error(errno, "readdir");
}

void walk_unknown(const std::string& path, const oc_file_callback_t& callback)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        throw cf_system_error(errno, "lstat");
    if (S_ISREG(status.st_mode))
        callback(path);
    else if (S_ISDIR(status.st_mode))
        walk_directory(path, callback);
    else if (S_ISLNK(status.st_mode))
        walk_link(path, callback);
    else
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
}

} // namespace

void oc_walk(const std::string& path, unsigned char type, const oc_file_callback_t& callback)
{
    try {
        switch (type) {
            case DT_REG: callback(path); break;
            case DT_LNK: walk_link(path, callback); break;
            case DT_DIR: walk_directory(path, callback); break;
            default: walk_unknown(path, callback); break;
        }
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, std::string(cf_what(error)) + ": " + oc_quoted(path));
    }
}
