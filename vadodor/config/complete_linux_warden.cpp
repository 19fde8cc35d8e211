#include "cf_config_bundle.pb.h"
#include "linux_warden_config.pb.h"
#include "list.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/installation.h"

void cf_complete_linux_warden(const cf_config_builder_t&, ox::LinuxWardenConfig* config,
                              const cf_installation_t& installation, const cf_config_set_t& built)
{
    // The guard must not scan the suite's own programs as they read files, nor
    // the wrappers that some packages install beside them.
    ox::PathList& procs = *config->mutable_excluded_proc_auto();
    for (const std::string& path : installation.installed_paths()) {
        procs.add_path(path);
        procs.add_path(path + ".real");
    }
    ox::PathList& paths = *config->mutable_excluded_path_auto();
    if (const std::string& spool = built.bundle().ncheck().spool_dir(); !spool.empty())
        paths.add_path(spool);
    if (const std::string& mounts = built.bundle().nss().nss_volumes_mount_dir(); !mounts.empty())
        paths.add_path(mounts);
}
