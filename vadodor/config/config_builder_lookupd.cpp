/*
 * Fills absent fields of the directory lookup daemon's configuration, including each LDAP and AD
 * source, and derives its log and socket path. Each source is handled inside nested journal
 * sections: first the kind of source, then its tag in camel case, so entries are recorded under
 * that source. Both lists are made present after their loops, so a configuration with neither
 * still carries both, empty.
 */
#include "common/distrib.h"
#include "common/lex_key.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "lookupd_config.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/ca_path.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string lookupd_ident = "orvex-lookupd";
// These are the standard ports, LDAP over SSL and plain LDAP, and they are chosen by use_ssl.
constexpr std::uint32_t ldaps_port = 636;
constexpr std::uint32_t ldap_port = 389;
constexpr std::uint32_t port_max = 65535;
} // namespace

void cf_config_builder_t::build_staging(ox::LookupDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, lookupd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-lookupd");
    default_run_as_user(*config->mutable_run_as_user());
    default_idle_time(config, 30000);
    if (!config->has_debug_libldap())
        config->set_debug_libldap(false);
    if (!config->has_ldap_check_certificate())
        config->set_ldap_check_certificate(ox::CCM_YES);
    if (!config->has_ldap_ca_path()) {
        // A CA path fixed for the detected distribution wins; when there is none, the OpenSSL
        // default path is used.
        const auto fixed = cf_distrib_ca_path(cf_distrib_id());
        config->set_ldap_ca_path(fixed ? *fixed : cf_openssl_ca_path());
    }
    if (!config->has_ldap_certificate_path())
        config->set_ldap_certificate_path("");
    if (!config->has_ldap_key_path())
        config->set_ldap_key_path("");

    // The guard keeps the Ldap section from being entered when no list was given.
    if (config->has_ldap()) {
        const cf_journal_section_t sources(journal_, "Ldap");
        for (ox::LDAPLookupConfig& ldap : *config->mutable_ldap()->mutable_item()) {
            const cf_journal_section_t tag(journal_, cf_lex_camel_case(ldap.tag()));
            if (!ldap.has_url())
                ldap.set_url("");
            if (!ldap.has_bind_dn())
                ldap.set_bind_dn("");
            if (!ldap.has_bind_password())
                ldap.set_bind_password("");
            if (!ldap.has_chase_referrals())
                ldap.set_chase_referrals(true);
        }
    }
    config->mutable_ldap();

    if (config->has_ad()) {
        const cf_journal_section_t sources(journal_, "Ad");
        for (ox::ADLookupConfig& ad : *config->mutable_ad()->mutable_item()) {
            const cf_journal_section_t tag(journal_, cf_lex_camel_case(ad.tag()));
            if (!ad.has_host())
                ad.set_host("");
            if (!ad.has_dn())
                ad.set_dn("");
            if (!ad.has_user())
                ad.set_user("");
            if (!ad.has_password())
                ad.set_password("");
            if (!ad.has_use_ssl())
                ad.set_use_ssl(false);
            if (!ad.has_chase_referrals())
                ad.set_chase_referrals(true);
            // The port follows use_ssl, which has just been defaulted: when both are absent the
            // port becomes 389, and with use_ssl true it becomes 636.
            if (!ad.has_port())
                ad.set_port(ad.use_ssl() ? ldaps_port : ldap_port);
            // Only an upper bound is given, so a port of 70000 becomes 65535.
            clamp_field(ad, "port", {std::nullopt, port_max, unit_t::number});
        }
    }
    config->mutable_ad();

    actual_log(*config->mutable_actual_log(), config->log(), lookupd_ident);
    // The socket path is always derived from Root's run directory, and it replaces any given
    // value.
    config->set_socket_path(run_path(".orvex.lookupd"));
}
