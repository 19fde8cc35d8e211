/*
 * Copies the installation record's flags into the update configuration and lists the installed
 * applications as their enum names joined by single spaces.
 */
#include <boost/algorithm/string/join.hpp>

#include "application.pb.h"
#include "common/enum_lex.h"
#include "update_config.pb.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/installation.h"

void cf_config_builder_t::complete_staging(ox::UpdateConfig* config, const cf_installation_t& installation) const
{
    config->set_base_installed(installation.base_installed());
    config->set_version_installed(installation.version_installed());
    config->set_wcb_installed(installation.wcb_installed());
    config->set_antispam_installed(installation.antispam_installed());
    std::vector<std::string> names;
    // With no applications installed, the text is empty; the order follows installed_apps().
    for (const ox::Application app : installation.installed_apps())
        names.push_back(cf_enum_lex(app));
    config->set_installed_applications(boost::algorithm::join(names, " "));
}
