#pragma once
// Lists one remote path: whether it is a directory (with its identity and
// its file system's type on the remote host, and its entries), a regular
// file, or something else. A path that does not exist or cannot be reached
// fails with the remote error (see oc_exec_text_t). Names come escaped
// ("ls -b" in the C locale), so that a name with a line feed cannot pass for
// two entries.

#include <string>
#include <vector>

#include "ctl/exec_text.h"

struct oc_remote_listing_t {
    enum kind_t { other, file, directory };
    kind_t kind = other;
    // For a directory: its device and inode, the same for every path to it.
    std::string identity;
    // For a directory: the type of its file system as GNU "stat -f" names it.
    std::string file_system;
    // For a directory: its entries as full paths, in the order of "ls".
    std::vector<std::string> entries;
};

class oc_exec_ls_t : public oc_exec_text_t<oc_exec_ls_t> {
public:
    // Named "ls -a" and the path in the quoted form in messages.
    oc_exec_ls_t(std::string path, completion_t completion);

    // Of a command that succeeded: kind other for one that failed.
    oc_remote_listing_t listing() const;
};

// The entries of the escaped names in `output` (one a line; CR LF or LF)
// below `path`, without "." and "..".
std::vector<std::string> oc_listed_entries(const std::string& path, const std::string& output);
