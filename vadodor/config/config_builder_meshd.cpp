/*
 * Fills absent fields of the mesh daemon's configuration with defaults and derives actual_log,
 * run_dir and start. It starts only when the auth or file channel is enabled, so when both are
 * absent it stays stopped.
 */
#include "list.pb.h"
#include "log.pb.h"
#include "meshd_config.pb.h"
#include "root_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string meshd_ident = "orvex-meshd";
}

void cf_config_builder_t::build_staging(ox::MeshDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, meshd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-meshd");
    // The spool directory defaults to a subdirectory of the temp directory.
    if (!config->has_spool_dir())
        config->set_spool_dir(temp_path("orvex.meshd"));
    if (!config->has_auth_channel())
        config->set_auth_channel(false);
    if (!config->has_file_channel())
        config->set_file_channel(false);

    actual_log(*config->mutable_actual_log(), config->log(), meshd_ident);
    config->set_run_dir(root_.run_dir());
    config->set_start(config->auth_channel() || config->file_channel());

    // The peer list is made present even when it is empty.
    config->mutable_file_peer();
    // The empty address and port 0 are applied together, and only when no listen socket is given
    // at all.
    if (!config->has_file_listen()) {
        config->mutable_file_listen()->set_address("");
        config->mutable_file_listen()->set_port(0);
    }
}
