/*
 * Produces the active configuration set by copying the master and running the builder's staging
 * step over each component's message of the copy, in place. Root is staged first by a static step,
 * because the builder object constructed afterwards is made from the finished Root. The scan
 * engine (se) is staged before fcheck and ncheck, which receive it as a second argument. The
 * returned shared pointer owns the copy; the master is only read.
 */
#include "vadodor/config/build_active_set.h"

#include "cf_config_bundle.pb.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/config_set.h"

std::shared_ptr<cf_config_set_t> cf_build_active_set(const cf_config_set_t& master,
                                                     bool daemonized, cf_journal_t& journal)
{
    // Copying first keeps the master untouched; each mutable_ call below also makes its component
    // present on the copy.
    auto set = std::make_shared<cf_config_set_t>(master);
    cf::ConfigBundle& bundle = set->bundle();

    // Root has to be staged before the builder is constructed at the next line, since the builder
    // is made from bundle.root() and every later step works from it.
    cf_config_builder_t::build_staging(bundle.mutable_root(), daemonized, journal);
    const cf_config_builder_t builder(bundle.root(), journal);
    builder.build_staging(bundle.mutable_se());
    builder.build_staging(bundle.mutable_antispam());
    // fcheck and ncheck read se, so se must be staged before them; moving se further down would
    // hand them an unstaged engine configuration.
    builder.build_staging(bundle.mutable_fcheck(), bundle.se());
    builder.build_staging(bundle.mutable_update());
    builder.build_staging(bundle.mutable_hqagent());
    builder.build_staging(bundle.mutable_ncheck(), bundle.se());
    builder.build_staging(bundle.mutable_smb_warden());
    builder.build_staging(bundle.mutable_gated());
    builder.build_staging(bundle.mutable_maild());
    builder.build_staging(bundle.mutable_mac_gui());
    builder.build_staging(bundle.mutable_mac_warden());
    builder.build_staging(bundle.mutable_mac_firewall());
    builder.build_staging(bundle.mutable_nss());
    builder.build_staging(bundle.mutable_httpd());
    builder.build_staging(bundle.mutable_snmpd());
    builder.build_staging(bundle.mutable_linux_gui());
    builder.build_staging(bundle.mutable_linux_warden());
    builder.build_staging(bundle.mutable_linux_firewall());
    builder.build_staging(bundle.mutable_clamd());
    builder.build_staging(bundle.mutable_cloudd());
    builder.build_staging(bundle.mutable_lookupd());
    builder.build_staging(bundle.mutable_icapd());
    builder.build_staging(bundle.mutable_vpnd());
    builder.build_staging(bundle.mutable_meshd());
    builder.build_staging(bundle.mutable_lotus());
    return set;
}
