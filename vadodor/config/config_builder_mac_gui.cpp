/*
 * Fills absent fields of the macOS desktop scanner's configuration with defaults inside its INI
 * section.
 */
#include "list.pb.h"
#include "mac_gui_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

void cf_config_builder_t::build_staging(ox::MacGUIConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    if (!config->has_exe_path())
        config->set_exe_path("");
    default_file_actions(*config);
    // Only /proc is excluded here, and only when no list is given.
    if (!config->has_excluded_path())
        config->mutable_excluded_path()->add_path("/proc");
    if (!config->has_check_emails())
        config->set_check_emails(true);
    if (!config->has_check_archives())
        config->set_check_archives(true);
    // The desktop scanner has no time limit of its own: 0 stays 0.
    if (!config->has_scan_timeout())
        config->set_scan_timeout(0);
}
