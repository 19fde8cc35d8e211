#pragma once
// File systems whose files are the kernel's own: some block on read
// ("/proc/kmsg"), some never end ("/proc/self/pagemap"), some hand out the
// reader's secrets ("/proc/self/environ"), and none holds a user's file. Both
// walks, the local and the remote one, skip what lies on them.

#include <string>

// True for the type as GNU "stat -f" names it (it names devtmpfs "tmpfs":
// devices are known by their file type).
bool oc_is_pseudo_file_system(const std::string& type);

// The name of the pseudo file system that the open file `fd` lies on, as
// above; empty for any other file system. Throws cf_system_error "fstatfs".
std::string oc_pseudo_file_system_of(int fd);
