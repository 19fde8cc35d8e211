/*
 * Fills absent fields of the macOS file monitor's configuration with defaults and derives
 * actual_log and kext_path. Unlike the Linux monitor, it starts by default and has no default for
 * the included path.
 */
#include "list.pb.h"
#include "log.pb.h"
#include "mac_warden_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string warden_ident = "orvex-warden";
}

void cf_config_builder_t::build_staging(ox::MacWardenConfig* config) const
{
    // This is the default exclusion list, applied as a whole only when no list was given; being
    // static, the table is built once.
    static const char* const excluded[] = {
        "/dev", "/private/var/log", "/private/var/run", "/Library/Logs/Orvex", "/Network",
        "/.fseventsd",
    };

    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, warden_ident);
    if (!config->has_exe_path())
        config->set_exe_path("");
    if (!config->has_start())
        config->set_start(true);
    if (!config->has_excluded_path())
        for (const char* path : excluded)
            config->mutable_excluded_path()->add_path(path);
    if (!config->has_debug_files())
        config->set_debug_files(false);
    default_file_actions(*config);
    default_scan_settings(*config, {30000, 8, 0, 0, 8, 500});

    actual_log(*config->mutable_actual_log(), config->log(), warden_ident);
    // kext_path is always set empty, whatever was given.
    config->set_kext_path("");
}
