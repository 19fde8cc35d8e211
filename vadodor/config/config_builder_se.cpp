/*
 * Fills and clamps the scanning engine's configuration and copies Root's engine path and base
 * directory into it. Fork counts are settled in order: max_forks first, computed from the hardware
 * thread count when absent, then max_forks_per_file is clamped to at least 1 and then to at most
 * max_forks. start is true only when a fixed socket path is given.
 */
#include <thread>

#include "log.pb.h"
#include "root_config.pb.h"
#include "se_config.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"

namespace {
const std::string se_ident = "orvex-se";
}

void cf_config_builder_t::build_staging(ox::SEConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, se_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-se");
    default_idle_time(config, 3600000);
    if (!config->has_fixed_socket_path())
        config->set_fixed_socket_path("");

    if (!config->has_max_forks()) {
        config->set_max_forks(default_max_forks(std::thread::hardware_concurrency()));
        // Only a computed value is journaled, so the value chosen for this host is on record.
        journal_.add_auto_value("max_forks", std::to_string(config->max_forks()));
    }
    config->set_max_forks(clamp("max_forks", config->max_forks(), {1, std::nullopt, unit_t::number}));
    if (!config->has_max_forks_per_file())
        config->set_max_forks_per_file(1);
    config->set_max_forks_per_file(clamp("max_forks_per_file", config->max_forks_per_file(),
                                         {1, std::nullopt, unit_t::number}));
    // With max_forks 4 and a given max_forks_per_file of 6, this second clamp gives 4. It needs
    // max_forks already final, since that value is its ceiling.
    config->set_max_forks_per_file(clamp("max_forks_per_file", config->max_forks_per_file(),
                                         {std::nullopt, config->max_forks(), unit_t::number}));

    if (!config->has_watchdog_interval())
        config->set_watchdog_interval(1500);
    // The value is kept within 100 to 3600000 ms.
    config->set_watchdog_interval(
        clamp("watchdog_interval", config->watchdog_interval(), {100, 3600000, unit_t::time}));
    if (!config->has_buffered_io())
        config->set_buffered_io(false);

    actual_log(*config->mutable_actual_log(), config->log(), se_ident);
    config->set_core_engine_path(root_.core_engine_path());
    config->set_virus_base_dir(root_.virus_base_dir());
    // The engine takes the temp directory itself, not a subdirectory of it.
    config->set_temp_dir(temp_path(""));
    config->set_start(set_actual_socket(config, ".orvex.se"));
}
