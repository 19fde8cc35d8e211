/*
 * Fills absent fields of the Linux desktop scanner's configuration with fixed defaults inside its
 * INI section, and copies the administrator group from Root over any given value.
 */
#include "linux_gui_config.pb.h"
#include "list.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

void cf_config_builder_t::build_staging(ox::LinuxGUIConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-gui");
    // /proc and /sys are added only when no exclusion list is given; a given list is kept as it
    // is, even one that lacks them.
    if (!config->has_excluded_path()) {
        config->mutable_excluded_path()->add_path("/proc");
        config->mutable_excluded_path()->add_path("/sys");
    }
    default_file_actions(*config);
    // The desktop scanner has no time limit of its own: 0 stays 0.
    if (!config->has_scan_timeout())
        config->set_scan_timeout(0);
    if (!config->has_check_emails())
        config->set_check_emails(true);
    if (!config->has_check_archives())
        config->set_check_archives(true);
    if (!config->has_auto_applying())
        config->set_auto_applying(true);
    config->set_admin_group(root_.admin_group());
}
