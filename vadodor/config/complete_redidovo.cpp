/*
 * Copies from the installation record into the network checker's configuration whether the scan
 * engine application is installed.
 */
#include "application.pb.h"
#include "ncheck_config.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/installation.h"

void cf_complete_redidovo(const cf_config_builder_t&, ox::NCheckConfig* config,
                          const cf_installation_t& installation)
{
    config->set_is_se_installed(installation.is_installed(ox::APP_SCAN_ENGINE));
}
