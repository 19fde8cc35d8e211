#include "common/log.h"
#include "hqagent_config.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/installation.h"

namespace {

// The Root path when the data set it belongs to is installed, else the empty
// text. An empty path is handed on all the same: the agent reports it, and the
// administrator learns of it from the log.
std::string installed_path(bool installed, const std::string& path, const char* option)
{
    if (!installed)
        return {};
    if (path.empty() && cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, std::string("Config option Root.") + option + " is empty");
    return path;
}

} // namespace

void cf_complete_hqagent(const cf_config_builder_t& builder, ox::HQAgentConfig* config,
                         const cf_installation_t& installation)
{
    const ox::RootConfig& root = builder.root();
    config->set_core_engine_path(
        installed_path(installation.base_installed(), root.core_engine_path(), "CoreEnginePath"));
    config->set_virus_base_dir(
        installed_path(installation.base_installed(), root.virus_base_dir(), "VirusBaseDir"));
    config->set_wcb_dir(installed_path(installation.wcb_installed(), root.wcb_dir(), "WcbDir"));
    config->set_antispam_core_path(installed_path(installation.antispam_installed(),
                                                  root.antispam_core_path(), "AntispamCorePath"));
    config->set_antispam_core(installation.antispam_installed() ? "libvaderetrolx.so" : "");
}
