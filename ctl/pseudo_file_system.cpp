/*
 * Recognizes the kernel's pseudo file systems through one table, by two keys.
 * oc_is_pseudo_file_system matches a type name as a user writes it. oc_pseudo_file_system_of maps
 * an open descriptor's statfs magic back to the same name. Both scan the table in order, so one
 * new entry serves both lookups.
 */
#include "ctl/pseudo_file_system.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "common/system_error.h"

namespace {

struct pseudo_file_system_t {
    unsigned long magic;
    const char* name;
};

// The kernel keeps configfs's number to itself.
const unsigned long configfs_magic = 0x62656570;

const pseudo_file_system_t pseudo_file_systems[] = {
    {PROC_SUPER_MAGIC, "proc"},       {SYSFS_MAGIC, "sysfs"},
    {DEBUGFS_MAGIC, "debugfs"},       {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"}, {CGROUP_SUPER_MAGIC, "cgroupfs"},
    {CGROUP2_SUPER_MAGIC, "cgroup2fs"}, {configfs_magic, "configfs"},
    {BPF_FS_MAGIC, "bpf_fs"},         {EFIVARFS_MAGIC, "efivarfs"},
    {PSTOREFS_MAGIC, "pstorefs"},
};

} // namespace

bool oc_is_pseudo_file_system(const std::string& type)
{
    return std::any_of(std::begin(pseudo_file_systems), std::end(pseudo_file_systems), [&type](const pseudo_file_system_t& p) { return type == p.name; });
}

std::string oc_pseudo_file_system_of(int fd)
{
    struct statfs status;
    if (::fstatfs(fd, &status) != 0)
        throw cf_system_error(errno, "fstatfs");
    // f_type is signed on some ABIs: compare the 32 bits that the numbers have.
    const auto magic = static_cast<unsigned long>(static_cast<std::uint32_t>(status.f_type));
    const auto found = std::find_if(std::begin(pseudo_file_systems), std::end(pseudo_file_systems),
                                    [magic](const pseudo_file_system_t& p) { return p.magic == magic; });
    // An unlisted magic, such as ext4's, yields the empty string rather than an error, so callers
    // test for emptiness.
    return found != std::end(pseudo_file_systems) ? found->name : "";
}
