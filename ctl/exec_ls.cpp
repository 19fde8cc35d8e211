#include "ctl/exec_ls.h"

#include <utility>

#include "ctl/remote_shell.h"

namespace {

// A directory prints "D <device>:<inode>" and its entries, a regular file
// "F", anything else nothing.
std::string listing_command(const std::string& path)
{
    const std::string quoted = oc_shell_quote(path);
    return "LC_ALL=C; export LC_ALL; if [ -d " + quoted + " ]; then stat -L -c 'D %d:%i' -- " + quoted
         + " && ls -a -b -- " + quoted + "; elif [ -f " + quoted + " ]; then echo F; fi";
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
    : oc_exec_text_t(0, listing_command(path), path, std::move(completion))
{
}

oc_remote_listing_t oc_exec_ls_t::listing() const
{
    oc_remote_listing_t listing;
    const std::size_t header_end = text().find('\n');
    const std::string header = text().substr(0, header_end);
    if (header == "F") {
        listing.kind = oc_remote_listing_t::file;
    } else if (header.rfind("D ", 0) == 0 && header_end != std::string::npos) {
        listing.kind = oc_remote_listing_t::directory;
        listing.identity = header.substr(2);
        listing.entries = oc_listed_entries(path(), text().substr(header_end + 1));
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
