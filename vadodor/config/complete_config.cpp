/*
 * Applies the completion steps, which need the installation record, to an already built set: in
 * place on a set the caller hands over, or on a copy when given a const reference. One builder
 * made from the set's Root is passed to every step. The warden steps also receive the whole set so
 * they can read the network checker's and NSS directories.
 */
#include "vadodor/config/complete_config.h"

#include "cf_config_bundle.pb.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/config_set.h"

std::shared_ptr<cf_config_set_t> cf_complete_config(std::shared_ptr<cf_config_set_t> built,
                                                    const cf_installation_t& installation,
                                                    cf_journal_t& journal)
{
    // The steps read of the set only what no step changes: Root and the
    // directories of the network checker and NSS.
    cf::ConfigBundle& bundle = built->bundle();
    // The builder is made from the built set's Root, which stays the same while the steps below
    // run.
    const cf_config_builder_t builder(bundle.root(), journal);
    cf_complete_hqagent(builder, bundle.mutable_hqagent(), installation);
    builder.complete_staging(bundle.mutable_update(), installation);
    cf_complete_redidovo(builder, bundle.mutable_ncheck(), installation);
    cf_complete_httpd(builder, bundle.mutable_httpd(), installation);
    // The warden steps read ncheck's spool directory from *built. The only earlier step that
    // touches ncheck, cf_complete_redidovo, sets is_se_installed alone, so the order between them
    // does not change the result.
    cf_complete_mac_warden(builder, bundle.mutable_mac_warden(), installation, *built);
    cf_complete_mac_firewall(builder, bundle.mutable_mac_firewall(), installation);
    builder.complete_staging(bundle.mutable_maild(), installation);
    cf_complete_linux_warden(builder, bundle.mutable_linux_warden(), installation, *built);
    cf_complete_linux_firewall(builder, bundle.mutable_linux_firewall(), installation);
    return built;
}

std::shared_ptr<cf_config_set_t> cf_complete_config(const cf_config_set_t& built,
                                                    const cf_installation_t& installation,
                                                    cf_journal_t& journal)
{
    // Copies first and then uses the in-place overload, so the caller's set is left as it was.
    return cf_complete_config(std::make_shared<cf_config_set_t>(built), installation, journal);
}
