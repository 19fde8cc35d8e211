#include "httpd_config.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/installation.h"

void cf_complete_httpd(const cf_config_builder_t&, ox::HTTPDConfig* config,
                       const cf_installation_t& installation)
{
    // The web service runs by default only where the web console is installed.
    if (!config->has_start())
        config->set_start(installation.web_console_installed());
}
