#include <boost/filesystem/operations.hpp>

#include "common/distrib.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/admin_group.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/root_log.h"

namespace {

// The daemon's own log: Auto means nothing to the daemon itself, and a
// daemonized daemon has no standard error to write to.
void default_root_log(ox::RootConfig* config, bool daemonized, cf_journal_t& journal)
{
    ox::Log& log = *config->mutable_log();
    if (!log.has_type()) {
        cf_root_default_log(log, daemonized);
    } else if (log.type() == ox::Log::AUTO ||
               (log.type() == ox::Log::STDERR && daemonized)) {
        const std::string given = log.type() == ox::Log::AUTO ? "Auto" : "Stderr";
        cf_root_default_log(log, daemonized);
        journal.add_replaced("log", given, cf_log_text(log));
    }
    if (log.type() == ox::Log::SYSLOG)
        log.set_ident("orvex-configd");
}

void default_directories(ox::RootConfig* config)
{
    if (!config->has_public_socket_path())
        config->set_public_socket_path("/var/run/.orvex.public");
    if (!config->has_admin_socket_path())
        config->set_admin_socket_path("/var/run/.orvex.admin");
    if (!config->has_debug_ipc())
        config->set_debug_ipc(false);
    if (!config->has_use_cloud())
        config->set_use_cloud(false);
    if (!config->has_core_engine_path())
        config->set_core_engine_path("/var/opt/orvex/lib/orvex32.dll");
    if (!config->has_virus_base_dir())
        config->set_virus_base_dir("/var/opt/orvex/bases");
    if (!config->has_wcb_dir())
        config->set_wcb_dir("/var/opt/orvex/wcb");
    if (!config->has_version_dir())
        config->set_version_dir("/var/opt/orvex/version");
    if (!config->has_antispam_core_path())
        config->set_antispam_core_path("/var/opt/orvex/lib/vaderetro.so");
    if (!config->has_cache_dir())
        config->set_cache_dir("/var/opt/orvex/cache");
    // A TMPDIR that names no directory fails the build rather than sending the
    // components' working files somewhere the administrator did not choose.
    if (!config->has_temp_dir())
        config->set_temp_dir(boost::filesystem::temp_directory_path().string());
    if (!config->has_run_dir())
        config->set_run_dir("/var/run");
    if (!config->has_var_lib_dir())
        config->set_var_lib_dir("/var/opt/orvex/lib");
}

} // namespace

void cf_config_builder_t::build_staging(ox::RootConfig* config, bool daemonized,
                                        cf_journal_t& journal)
{
    const auto frame = cf_section_frame(journal, *config);
    if (!config->has_default_log_level())
        config->set_default_log_level(ox::LOG_LEVEL_NOTICE);
    if (!config->has_log_level())
        config->set_log_level(config->default_log_level());
    default_root_log(config, daemonized, journal);
    default_directories(config);

    // Asked on every build, also when the group is given; the answer is cached.
    const ox::DistribId distribution = cf_distrib_id();
    if (!config->has_admin_group())
        config->set_admin_group(cf_default_admin_group(distribution));
    if (!config->has_trusted_group())
        config->set_trusted_group("orvex");
    if (!config->has_version_notification())
        config->set_version_notification(true);
    // The key that older daemons built in; a host may choose its own.
    if (!config->has_hq_store_password())
        config->set_hq_store_password("OrvexHQ-01");
}
