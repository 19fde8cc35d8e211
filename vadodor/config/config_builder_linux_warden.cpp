/*
 * Fills absent fields of the Linux file monitor's configuration with defaults inside its INI
 * section, then derives actual_log from the finished log settings. By default it watches the whole
 * tree from /, minus /proc and /sys, and it stays stopped unless start is given.
 */
#include "linux_warden_config.pb.h"
#include "list.pb.h"
#include "log.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string warden_ident = "orvex-warden";
}

void cf_config_builder_t::build_staging(ox::LinuxWardenConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, warden_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-warden");
    if (!config->has_start())
        config->set_start(false);
    if (!config->has_included_path())
        config->mutable_included_path()->add_path("/");
    if (!config->has_excluded_path()) {
        config->mutable_excluded_path()->add_path("/proc");
        config->mutable_excluded_path()->add_path("/sys");
    }
    // This makes the process exclusion list present even when it is empty.
    config->mutable_excluded_proc();
    if (!config->has_mode())
        config->set_mode(ox::LWM_AUTO);
    default_file_actions(*config);
    // Here the third and fourth values are 0, where the Linux firewall passes 8.
    default_scan_settings(*config, {30000, 8, 0, 0, 8, 500});
    if (!config->has_debug_access())
        config->set_debug_access(false);

    actual_log(*config->mutable_actual_log(), config->log(), warden_ident);
}
