/*
 * Fills unset options of the SNMP daemon's configuration with defaults, then sets the derived log
 * and the var-lib directory. Only options left unset are touched, apart from an invalid engine
 * identifier, which is journalled and replaced by the default.
 */
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "snmpd_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/snmp_engine_id.h"

namespace {
const std::string snmpd_ident = "orvex-snmpd";
}

void cf_config_builder_t::build_staging(ox::SNMPDConfig* config) const
{
    // Held for the whole method, so journal entries added below, such as a replaced engine
    // identifier, are made while it is alive.
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, snmpd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-snmpd");
    if (!config->has_start())
        config->set_start(false);
    default_run_as_user(*config->mutable_run_as_user());
    if (!config->has_snmp_version())
        config->set_snmp_version(ox::SNMP_V2C);
    // Defaulting comes before the validity check, so an unset identifier is never journalled as
    // replaced.
    if (!config->has_v3_engine_id())
        config->set_v3_engine_id(cf_snmp_engine_id_default());
    // A valid identifier keeps its spelling, lower-case digits included.
    if (!cf_snmp_engine_id_valid(config->v3_engine_id())) {
        journal_.add_replaced("v3_engine_id", config->v3_engine_id(), cf_snmp_engine_id_default());
        config->set_v3_engine_id(cf_snmp_engine_id_default());
    }
    if (!config->has_listen_address()) {
        config->mutable_listen_address()->set_address("127.0.0.1");
        config->mutable_listen_address()->set_port(161);
    }
    // Called only for its side effect: the trap receiver becomes present with its message type's
    // defaults, so later readers see it set.
    config->mutable_trap_receiver();
    if (!config->has_v2c_community())
        config->set_v2c_community("public");
    if (!config->has_v3_user_name())
        config->set_v3_user_name("noAuthUser");
    if (!config->has_v3_auth()) {
        config->mutable_v3_auth()->set_type(ox::SNMPV3Auth::NONE);
        config->mutable_v3_auth()->set_phrase("");
    }
    if (!config->has_v3_privacy()) {
        config->mutable_v3_privacy()->set_type(ox::SNMPV3Privacy::NONE);
        config->mutable_v3_privacy()->set_phrase("");
    }

    // Runs after default_logging, so the derived log is built from the defaulted log options.
    actual_log(*config->mutable_actual_log(), config->log(), snmpd_ident);
    config->set_var_lib_dir(var_lib_path("snmpd"));
}
