#include "lotus_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

void cf_config_builder_t::build_staging(ox::LotusConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    // The executable is a run-time field: no INI text can name another one.
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-lotusd");
}
