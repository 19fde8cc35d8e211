/*
 * Fills absent fields of the mail daemon's configuration, including each channel's scan settings
 * and its block_unchecked flag, then derives actual_log, the socket, wcb_dir and start. The
 * per-channel fields share one name pattern, the channel prefix plus an underscore, so they are
 * reached by name through protobuf reflection. start is true when the socket is fixed or when any
 * channel lists at least one socket.
 */
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "maild_config.pb.h"
#include "password.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/maild_channels.h"

namespace {
const std::string maild_ident = "orvex-maild";
}

void cf_config_builder_t::build_staging(ox::MailDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, maild_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-maild");
    default_run_as_user(*config->mutable_run_as_user());
    if (!config->has_fixed_socket_path())
        config->set_fixed_socket_path("");
    if (!config->has_templates_dir())
        config->set_templates_dir("/var/opt/orvex/templates/maild");
    if (!config->has_report_languages())
        config->mutable_report_languages()->add_item("en");
    if (!config->has_repack_password())
        config->mutable_repack_password()->set_type(ox::Password::NONE);
    if (!config->has_template_contacts())
        config->set_template_contacts("");
    if (!config->has_dns_resolver_conf_path())
        config->set_dns_resolver_conf_path("/etc/resolv.conf");

    const auto* reflection = config->GetReflection();
    const auto* type = config->GetDescriptor();
    bool has_socket = false;
    for (const cf_maild_channel_t& channel : cf_maild_channels) {
        // A prefix p gives the field names p_socket, p_block_unchecked and p_rule_set, and the p_
        // scan settings.
        const std::string prefix = std::string(channel.prefix) + "_";
        default_scan_settings(*config, {180000, 8, 8, 8, 8, 500}, prefix);
        // FindFieldByName finds only fields in the descriptor, so every prefix in
        // cf_maild_channels must name fields that exist.
        auto& sockets = static_cast<ox::AnySocketList&>(
            *reflection->MutableMessage(config, type->FindFieldByName(prefix + "socket")));
        // This is an OR over all channels: one channel with a socket is enough to start the
        // daemon.
        has_socket = has_socket || sockets.socket_size() > 0;
        if (const auto* unchecked = type->FindFieldByName(prefix + "block_unchecked");
            !reflection->HasField(*config, unchecked))
            reflection->SetBool(config, unchecked, false);
    }
    // Rule sets not given stay absent: their defaults depend on the
    // installation and are filled in completion.
    for (const cf_maild_channel_t& channel : cf_maild_channels)
        load_rule_lists(*config, std::string(channel.prefix) + "_rule_set", cf_maild_rule_sets);

    actual_log(*config->mutable_actual_log(), config->log(), maild_ident);
    const bool fixed = set_actual_socket(config, ".orvex.maild");
    config->set_wcb_dir(root_.wcb_dir());
    // fixed is computed before this line because set_actual_socket also fills actual_socket.
    config->set_start(fixed || has_socket);
}
