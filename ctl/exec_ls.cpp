#include "ctl/exec_ls.h"

#include <algorithm>
#include <utility>

#include "ctl/paths.h"
#include "ctl/remote_shell.h"

namespace {

// A directory prints "D <device>:<inode>", "T <file system type>" and its
// entries, a regular file "F", anything else that exists "N"; for a path
// that cannot be reached "ls" says why on standard error.
std::string listing_command(const std::string& path)
{
    const std::string quoted = oc_shell_quote(path);
    return "LC_ALL=C; export LC_ALL; if [ -d " + quoted + " ]; then stat -L -c 'D %d:%i' -- " + quoted
         + " && stat -f -L -c 'T %T' -- " + quoted + " && ls -a -b -- " + quoted + "; elif [ -f " + quoted
         + " ]; then echo F; elif [ -e " + quoted + " ]; then echo N; else ls -a -L -- " + quoted + "; fi";
}

// The first line of `text` from `begin` and where the next one begins.
std::pair<std::string, std::size_t> line_at(const std::string& text, std::size_t begin)
{
    if (begin > text.size())
        return {"", begin};
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    return {text.substr(begin, end - begin), end + 1};
}

std::vector<std::string> lines_of(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= output.size()) {
        std::size_t end = output.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = output.size();
        if (end > begin)
            lines.push_back(output.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::string joined(const std::string& path, const std::string& name)
{
    if (!path.empty() && path.back() == '/')
        return path + name;
    return path + "/" + name;
}

} // namespace

oc_exec_ls_t::oc_exec_ls_t(std::string path, completion_t completion)
    : oc_exec_text_t(0, listing_command(path), path, std::move(completion), "ls -a " + oc_quoted(path))
{
}

oc_remote_listing_t oc_exec_ls_t::listing() const
{
    oc_remote_listing_t listing;
    const auto [identity, type_line] = line_at(text(), 0);
    const auto [type, entries] = line_at(text(), type_line);
    if (identity == "F") {
        listing.kind = oc_remote_listing_t::file;
    } else if (identity.starts_with("D ") && type.starts_with("T ") && entries <= text().size()) {
        listing.kind = oc_remote_listing_t::directory;
        listing.identity = identity.substr(2);
        listing.file_system = type.substr(2);
        listing.entries = oc_listed_entries(path(), text().substr(entries));
    }
    return listing;
}

std::vector<std::string> oc_listed_entries(const std::string& path, const std::string& output)
{
    std::vector<std::string> entries;
    for (const std::string& line : lines_of(output)) {
        const std::string name = oc_ls_unescape(line);
        if (name != "." && name != "..")
            entries.push_back(joined(path, name));
    }
    return entries;
}
