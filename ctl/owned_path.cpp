#include "ctl/owned_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <sstream>

#include "common/system_error.h"
#include "common/trusted_owner.h"
#include "ctl/paths.h"

namespace {

std::string parent_of(const std::string& resolved)
{
    const std::string::size_type slash = resolved.rfind('/');
    return slash == std::string::npos ? std::string() : resolved.substr(0, slash);
}

const char* const foreign_owner = "belongs to another user";
const char* const open_to_change = "could be changed by another user";

// Group or others may write the directory and no sticky bit keeps them to
// their own entries: they could rename or replace the next element.
bool open_on_the_way(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

// Group or others may change what the path names: rewrite the file, or add
// entries of their own to the directory, sticky or not. Writing a socket is
// only connecting to it.
bool open_at_the_end(const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !S_ISSOCK(status.st_mode);
}

// Why another user has the element with `status` in hand, or nothing.
const char* foreign_reason(const struct stat& status, oc_path_check_t check)
{
    if (!cf_trusted_owner(status.st_uid))
        return foreign_owner;
    if (check == oc_path_check_t::owners_and_writers && open_on_the_way(status))
        return open_to_change;
    return nullptr;
}

// Others may add entries to the directory `resolved` ("" standing for "/"):
// a name missing there now could be theirs by the time the path is used.
bool open_to_others(const std::string& resolved)
{
    struct stat status {};
    return ::stat(resolved.empty() ? "/" : resolved.c_str(), &status) == 0
           && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

[[noreturn]] void refuse(const oc_foreign_element_t& foreign, const std::string& path, const std::string& source)
{
    const std::string what = foreign.element == path ? oc_quoted(path)
                                                     : oc_quoted(foreign.element) + " on the way to " + oc_quoted(path);
    throw cf_system_error(EPERM, (source.empty() ? "" : source + ": ") + what + " " + foreign.reason);
}

void check_as_root(const std::string& path, oc_path_check_t check, const std::string& source)
{
    if (::geteuid() != 0)
        return;
    if (const std::optional<oc_foreign_element_t> foreign = oc_foreign_element(path, check))
        refuse(*foreign, path, source);
}

} // namespace

void oc_prepend_elements(const std::string& path, std::deque<std::string>& rest)
{
    std::deque<std::string> elements;
    std::istringstream in(path);
    for (std::string element; std::getline(in, element, '/');)
        if (!element.empty() && element != ".")
            elements.push_back(element);
    rest.insert(rest.begin(), elements.begin(), elements.end());
}

std::optional<oc_foreign_element_t> oc_foreign_element(const std::string& path, oc_path_check_t check)
{
    std::deque<std::string> rest;
    oc_prepend_elements(oc_absolute_path(path), rest);
    // The resolved part, "" standing for "/".
    std::string resolved;
    int links = 0;
    struct stat status {};
    if (::lstat("/", &status) == 0)
        if (const char* reason = foreign_reason(status, check))
            return oc_foreign_element_t{"/", reason};
    while (!rest.empty()) {
        const std::string element = rest.front();
        rest.pop_front();
        if (element == "..") {
            resolved = parent_of(resolved);
            continue;
        }
        const std::string next = resolved + "/" + element;
        if (::lstat(next.c_str(), &status) != 0) {
            if (errno == ENOENT && open_to_others(resolved))
                return oc_foreign_element_t{next, "could be made by another user"};
            return std::nullopt;
        }
        if (const char* reason = foreign_reason(status, check))
            return oc_foreign_element_t{next, reason};
        if (!S_ISLNK(status.st_mode)) {
            resolved = next;
            continue;
        }
        if (++links > oc_max_links)
            throw cf_system_error(ELOOP, oc_quoted(path));
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (length < 0 || length == static_cast<ssize_t>(sizeof target))
            return std::nullopt;
        const std::string text(target, static_cast<std::size_t>(length));
        if (!text.empty() && text.front() == '/')
            resolved.clear();
        oc_prepend_elements(text, rest);
    }
    // What the path names, checked once every link and ".." is resolved.
    const std::string named = resolved.empty() ? "/" : resolved;
    if (check == oc_path_check_t::owners_and_writers && ::lstat(named.c_str(), &status) == 0 && open_at_the_end(status))
        return oc_foreign_element_t{named, open_to_change};
    return std::nullopt;
}

void oc_check_path_owners(const std::string& path, const std::string& source)
{
    check_as_root(path, oc_path_check_t::owners, source);
}

void oc_check_path_closed(const std::string& path, const std::string& source)
{
    check_as_root(path, oc_path_check_t::owners_and_writers, source);
}
