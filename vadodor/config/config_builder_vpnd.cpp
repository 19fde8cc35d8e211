/*
 * Fills unset options of the VPN daemon's configuration with defaults, including the charon
 * executable and a loopback head address, then overwrites the derived log, the var-lib directory
 * and the client socket path.
 */
#include "log.pb.h"
#include "root_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vpnd_config.pb.h"

namespace {
const std::string vpnd_ident = "orvex-vpnd";
}

void cf_config_builder_t::build_staging(ox::VPNDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, vpnd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-vpnd");
    if (!config->has_charon_path())
        config->set_charon_path("/opt/orvex/bin/orvex-charon");
    if (!config->has_start())
        config->set_start(false);
    // Address and port are set together only when the head address is absent; a head address that
    // is present keeps its fields as given.
    if (!config->has_head_address()) {
        config->mutable_head_address()->set_address("127.0.0.1");
        config->mutable_head_address()->set_port(12345);
    }

    actual_log(*config->mutable_actual_log(), config->log(), vpnd_ident);
    config->set_var_lib_dir(var_lib_path("vpnd"));
    config->set_client_socket_path(run_path(".orvex.vpnd"));
}
