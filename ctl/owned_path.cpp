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

// As many links as the kernel follows in one path.
const int max_links = 40;

// The elements of `path`, in order, to be resolved before `rest`.
void prepend_elements(const std::string& path, std::deque<std::string>& rest)
{
    std::deque<std::string> elements;
    std::istringstream in(path);
    for (std::string element; std::getline(in, element, '/');)
        if (!element.empty() && element != ".")
            elements.push_back(element);
    rest.insert(rest.begin(), elements.begin(), elements.end());
}

std::string parent_of(const std::string& resolved)
{
    const std::string::size_type slash = resolved.rfind('/');
    return slash == std::string::npos ? std::string() : resolved.substr(0, slash);
}

[[noreturn]] void refuse(const std::string& element, const std::string& path, const std::string& source)
{
    const std::string what = element == path ? oc_quoted(path) : oc_quoted(element) + " on the way to " + oc_quoted(path);
    throw cf_system_error(EPERM, (source.empty() ? "" : source + ": ") + what + " belongs to another user");
}

} // namespace

std::string oc_foreign_element(const std::string& path)
{
    std::deque<std::string> rest;
    prepend_elements(oc_absolute_path(path), rest);
    // The resolved part, "" standing for "/".
    std::string resolved;
    int links = 0;
    struct stat status {};
    if (::lstat("/", &status) == 0 && !cf_trusted_owner(status.st_uid))
        return "/";
    while (!rest.empty()) {
        const std::string element = rest.front();
        rest.pop_front();
        if (element == "..") {
            resolved = parent_of(resolved);
            continue;
        }
        const std::string next = resolved + "/" + element;
        if (::lstat(next.c_str(), &status) != 0)
            return {};
        if (!cf_trusted_owner(status.st_uid))
            return next;
        if (!S_ISLNK(status.st_mode)) {
            resolved = next;
            continue;
        }
        if (++links > max_links)
            throw cf_system_error(ELOOP, oc_quoted(path));
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (length < 0 || length == static_cast<ssize_t>(sizeof target))
            return {};
        const std::string text(target, static_cast<std::size_t>(length));
        if (!text.empty() && text.front() == '/')
            resolved.clear();
        prepend_elements(text, rest);
    }
    return {};
}

void oc_check_path_owners(const std::string& path, const std::string& source)
{
    if (::geteuid() != 0)
        return;
    const std::string foreign = oc_foreign_element(path);
    if (!foreign.empty())
        refuse(foreign, path, source);
}
