// The components whose configurations are passed on as the administrator
// wrote them, without defaults of their own yet. Each step still enters its
// section, so that the journal keys of the pass are already those of a full
// build.

#include "clamd_config.pb.h"
#include "cloudd_config.pb.h"
#include "gated_config.pb.h"
#include "httpd_config.pb.h"
#include "icapd_config.pb.h"
#include "linux_firewall_config.pb.h"
#include "linux_gui_config.pb.h"
#include "linux_warden_config.pb.h"
#include "lookupd_config.pb.h"
#include "lotus_config.pb.h"
#include "mac_firewall_config.pb.h"
#include "mac_gui_config.pb.h"
#include "mac_warden_config.pb.h"
#include "maild_config.pb.h"
#include "meshd_config.pb.h"
#include "smb_warden_config.pb.h"
#include "snmpd_config.pb.h"
#include "update_config.pb.h"
#include "vpnd_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

// Each function here enters its configuration's INI section for its own lifetime and leaves the
// configuration untouched, so absent fields stay absent.
void cf_config_builder_t::build_staging(ox::UpdateConfig* config) const
{
    // The frame is named so the section stays on the journal stack until the function returns; an
    // unnamed temporary would leave it at the end of this statement.
    const auto frame = cf_section_frame(journal_, *config);
}

// Only the top section is entered here; Share and the per-share tag sections are not.
void cf_config_builder_t::build_staging(ox::SMBWardenConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::GateDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

// No per-channel fields are read here, so reflection lookups by prefix do not run in this pass.
void cf_config_builder_t::build_staging(ox::MailDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::MacGUIConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::MacWardenConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::MacFirewallConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::HTTPDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::SNMPDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::LinuxGUIConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::LinuxWardenConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::LinuxFirewallConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::ClamdConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::CloudDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

// The Ldap and Ad sections and their tags are not entered here, only LookupD's own section.
void cf_config_builder_t::build_staging(ox::LookupDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::ICAPDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::VPNDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::MeshDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}

void cf_config_builder_t::build_staging(ox::LotusConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
}
