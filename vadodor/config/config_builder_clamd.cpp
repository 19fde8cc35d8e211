/*
 * Completes the clamd section, then each endpoint. The section-wide read timeout, stream length,
 * scan settings and detection switches get defaults and limits. Each endpoint then inherits the
 * section's values for its unset fields and has its own values held to the same limits. When start
 * is absent, it is set only if any endpoint exists.
 */
#include "clamd_config.pb.h"
#include "common/lex_key.h"
#include "log.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/inherit_fields.h"

namespace {
const std::string clamd_ident = "orvex-clamd";
}

void cf_config_builder_t::build_staging(ox::ClamdConfig* config) const
{
    // The read timeout shares the scan timeout's limits.
    const limits_t read_timeout_limits{cf_scan_timeout_min, cf_scan_timeout_max, unit_t::time};

    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, clamd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-clamd");
    if (!config->has_read_timeout())
        config->set_read_timeout(5000);
    clamp_field(*config, "read_timeout", read_timeout_limits);
    if (!config->has_stream_max_length())
        config->set_stream_max_length(26214400);
    default_scan_settings(*config, {180000, 8, 8, 8, 8, 500});
    if (!config->has_detect_suspicious())
        config->set_detect_suspicious(true);
    if (!config->has_detect_adware())
        config->set_detect_adware(true);
    if (!config->has_detect_dialers())
        config->set_detect_dialers(true);
    if (!config->has_detect_jokes())
        config->set_detect_jokes(false);
    if (!config->has_detect_riskware())
        config->set_detect_riskware(false);
    if (!config->has_detect_hacktools())
        config->set_detect_hacktools(false);

    if (config->has_endpoint()) {
        const cf_journal_section_t endpoints(journal_, "Endpoint");
        // Each endpoint gets a journal subsection named by its tag in camel case, so its clamped
        // values are reported under that tag.
        for (ox::ClamdEndpointConfig& endpoint : *config->mutable_endpoint()->mutable_item()) {
            const cf_journal_section_t tag(journal_, cf_lex_camel_case(endpoint.tag()));
            // Makes clamd_socket present even when empty.
            endpoint.mutable_clamd_socket();
            // Runs after the section's own defaults and limits, so endpoints inherit values that
            // are already filled and in range.
            cf_inherit_unset_fields(endpoint, *config);
            clamp_field(endpoint, "read_timeout", read_timeout_limits);
            // Limits only: inheritance has already filled the endpoint's gaps.
            limit_scan_settings(endpoint);
        }
    }
    if (!config->has_start())
        config->set_start(config->endpoint().item_size() > 0);
    // The endpoint list is made present even when empty, after start was decided from its size.
    config->mutable_endpoint();

    actual_log(*config->mutable_actual_log(), config->log(), clamd_ident);
}
