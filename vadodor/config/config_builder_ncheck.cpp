/*
 * Fills absent fields of the network check daemon's configuration, clamps its idle time, status
 * interval and local scan preference, and derives its log, socket, fork limit and start. The fork
 * limit is copied from the scanning engine configuration passed in, as that configuration stands.
 * start is true when the socket is fixed or when load balancing allows at least one IP.
 */
#include <boost/lexical_cast.hpp>

#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "ncheck_config.pb.h"
#include "se_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"

namespace {
const std::string ncheck_ident = "orvex-netcheck";
}

void cf_config_builder_t::build_staging(ox::NCheckConfig* config, const ox::SEConfig& se) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, ncheck_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-netcheck");
    default_run_as_user(*config->mutable_run_as_user());
    default_idle_time(config, 30000);
    if (!config->has_fixed_socket_path())
        config->set_fixed_socket_path("");
    if (!config->has_load_balance_use_ssl())
        config->set_load_balance_use_ssl(false);
    if (!config->has_load_balance_ssl_certificate())
        config->set_load_balance_ssl_certificate("");
    if (!config->has_load_balance_ssl_key())
        config->set_load_balance_ssl_key("");
    if (!config->has_load_balance_ssl_ca())
        config->set_load_balance_ssl_ca("");
    if (!config->has_spool_dir())
        config->set_spool_dir(temp_path("orvex.ncheck"));
    if (!config->has_load_balance_server_socket()) {
        config->mutable_load_balance_server_socket()->set_port(0);
        config->mutable_load_balance_server_socket()->set_address("");
    }
    if (!config->has_load_balance_source_address())
        config->mutable_load_balance_source_address()->set_address("");
    config->mutable_load_balance_allow_from();
    config->mutable_load_balance_to();
    if (!config->has_load_balance_status_interval())
        config->set_load_balance_status_interval(1000);
    // The value is kept within 1000 to 30000 ms: 500 becomes 1000 and 60000 becomes 30000.
    config->set_load_balance_status_interval(clamp("load_balance_status_interval",
                                                   config->load_balance_status_interval(),
                                                   {1000, 30000, unit_t::time}));
    // The default, 1, is also the lowest value allowed below.
    if (!config->has_local_scan_preference())
        config->set_local_scan_preference(1.0F);
    // A NaN is not below 1 and stays as given.
    if (config->local_scan_preference() < 1.0F) {
        // The rejected value is recorded in text form before it is reset; for example, 0.5 is
        // recorded and then becomes 1.
        journal_.add_clamped("local_scan_preference",
                             boost::lexical_cast<std::string>(config->local_scan_preference()),
                             "1", "1", "");
        config->set_local_scan_preference(1.0F);
    }

    actual_log(*config->mutable_actual_log(), config->log(), ncheck_ident);
    const bool fixed = set_actual_socket(config, ".orvex.ncheck");
    config->set_se_max_forks(se.max_forks());
    // A fixed socket or at least one allowed IP starts the daemon; with neither, it stays stopped.
    config->set_start(fixed || config->load_balance_allow_from().ip_size() > 0);
}
