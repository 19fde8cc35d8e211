#include "ctl/exec_ls.h"

#include <algorithm>
#include <utility>

#include "common/exception.h"
#include "ctl/paths.h"
#include "ctl/remote_shell.h"

namespace {

const std::string invalid_name = "Listing holds an invalid name";

bool is_line_end(char c)
{
    return c == '\n' || c == '\r';
}

oc_remote_node_t::kind_t kind_of(const std::string& type)
{
    if (type == "directory")
        return oc_remote_node_t::directory;
    // "regular file" or "regular empty file".
    if (type.starts_with("regular "))
        return oc_remote_node_t::file;
    return oc_remote_node_t::other;
}

// "<device>:<inode>" in decimal: it goes into the command that reads the file.
bool is_identity(const std::string& text)
{
    const std::size_t colon = text.find_first_not_of("0123456789");
    return colon != 0 && colon != std::string::npos && text[colon] == ':' && colon + 1 < text.size()
        && text.find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

} // namespace

std::string oc_listing_command(const std::string& path)
{
    // "<device>:<inode> <file type>" and the file system's type, both of the
    // file a link leads to; then, for a directory, its names without "." and
    // "..". For a path that cannot be reached, "stat" says why.
    return oc_path_command(path, "stat -L -c '%d:%i %F' -- \"$p\" && stat -L -f -c %T -- \"$p\""
                                 " && if [ -d \"$p\" ]; then ls -A -b -- \"$p\"; fi");
}

std::string oc_listed_path(const std::string& path, const std::string& name)
{
    if (!path.empty() && path.back() == '/')
        return path + name;
    return path + "/" + name;
}

oc_exec_ls_t::oc_exec_ls_t(std::string path, std::string after, reader_t reader)
    : oc_exec_t(0, oc_listing_command(path), "ls -a " + oc_quoted(path)), path_(std::move(path)),
      after_(std::move(after)), reader_(std::move(reader))
{
}

void oc_exec_ls_t::output(const char* data, std::size_t n)
{
    const char* const last = data + n;
    while (data != last && !ended_) {
        const char* const line_end = std::find_if(data, last, is_line_end);
        const auto part = static_cast<std::size_t>(line_end - data);
        if (part > oc_listing_line_limit - line_.size())
            return refuse(ox::EC_LIMIT_REACHED, "Line exceeds " + std::to_string(oc_listing_line_limit) + " bytes");
        line_.append(data, part);
        if (line_end == last)
            return;
        data = line_end + 1;
        take_line();
    }
}

void oc_exec_ls_t::finish()
{
    if (ended_)
        return;
    if (failed()) {
        warn_failed();
        return end(end_t::failed);
    }
    take_line();
    // Output without the header says nothing of the path.
    if (!ended_ && !node_seen_)
        take_header("");
    if (!ended_)
        end(end_t::complete);
}

void oc_exec_ls_t::take_line()
{
    // CR LF line ends give empty lines; a name is never empty.
    if (line_.empty())
        return;
    std::string line = std::move(line_);
    line_.clear();
    if (names_wanted_)
        take_name(line);
    else if (node_seen_)
        refuse(ox::EC_PROTOCOL_VIOLATION, invalid_name);
    else if (identity_line_.empty())
        identity_line_ = std::move(line);
    else
        take_header(std::move(line));
}

void oc_exec_ls_t::take_header(std::string file_system)
{
    node_seen_ = true;
    oc_remote_node_t node;
    const std::size_t blank = identity_line_.find(' ');
    if (blank != std::string::npos && is_identity(identity_line_.substr(0, blank)) && !file_system.empty()) {
        node.kind = kind_of(identity_line_.substr(blank + 1));
        node.identity = identity_line_.substr(0, blank);
        node.file_system = std::move(file_system);
    }
    names_wanted_ = reader_.node(*this, node) && node.kind == oc_remote_node_t::directory;
    if (!names_wanted_ && node.kind == oc_remote_node_t::directory)
        stop();
}

void oc_exec_ls_t::take_name(const std::string& line)
{
    const std::string name = oc_ls_unescape(line);
    // No file name holds a NUL, which would also cut the command that names it.
    if (name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return refuse(ox::EC_PROTOCOL_VIOLATION, invalid_name);
    // Sorted, a repeated name follows itself: only one of them counts.
    if (name < previous_)
        return refuse(ox::EC_PROTOCOL_VIOLATION, "Listing is out of order");
    if (name == previous_)
        return;
    previous_ = name;
    if (name > after_ && !reader_.name(name))
        stop();
}

void oc_exec_ls_t::stop()
{
    end(end_t::stopped);
    abandon();
}

void oc_exec_ls_t::refuse(ox::ErrorCode code, const std::string& text)
{
    warn(text);
    refusal_ = std::make_exception_ptr(cf_proto_exception_t(code, text));
    end(end_t::refused);
    abandon();
}

void oc_exec_ls_t::end(end_t how)
{
    ended_ = true;
    if (std::function<void(const oc_exec_ls_t&, end_t)> reader_end = std::move(reader_.end))
        reader_end(*this, how);
}
