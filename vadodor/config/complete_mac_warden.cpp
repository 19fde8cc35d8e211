/*
 * Fills the macOS guard's automatic exclusions with the installed programs, fixed system backup
 * and metadata-indexing binaries, and the network checker's spool directory when the built set
 * names one. The entries are appended to the existing lists.
 */
#include "cf_config_bundle.pb.h"
#include "list.pb.h"
#include "mac_warden_config.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/installation.h"

namespace {

// The system's backup and indexing services read every file they see; scanning
// their reads would only slow the machine down.
const std::string backupd_dir = "/System/Library/CoreServices/backupd.bundle/Contents/Resources/";
// Both directory constants end in a slash, so a bare name is appended directly, for example
// metadata_dir + "mds".
const std::string metadata_dir = "/System/Library/Frameworks/CoreServices.framework/Versions/A/"
                                 "Frameworks/Metadata.framework/Versions/A/Support/";

} // namespace

void cf_complete_mac_warden(const cf_config_builder_t&, ox::MacWardenConfig* config,
                            const cf_installation_t& installation, const cf_config_set_t& built)
{
    ox::PathList& procs = *config->mutable_excluded_proc_auto();
    for (const std::string& path : installation.installed_paths())
        procs.add_path(path);
    for (const char* name : {"mtmd", "mtmfs", "brtool", "backupd", "backupd-helper"})
        procs.add_path(backupd_dir + name);
    // backupd itself lies outside backupd_dir, so it is listed by its full path.
    procs.add_path("/System/Library/CoreServices/backupd");
    for (const char* name : {"mdflagwriter", "mds", "mds_stores", "mdworker", "mdworker32", "mdwrite"})
        procs.add_path(metadata_dir + name);

    ox::PathList& paths = *config->mutable_excluded_path_auto();
    // An empty spool is skipped so that the list never gets an empty path; unlike the Linux guard,
    // no NSS mount directory is added.
    if (const std::string& spool = built.bundle().ncheck().spool_dir(); !spool.empty())
        paths.add_path(spool);
}
