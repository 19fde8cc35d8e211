/*
 * Completes the mail daemon's rule sets channel by channel. For each entry of cf_maild_channels,
 * the numbered sets named by "<prefix>_rule_set" take stock rules where absent, and the joined
 * field is cleared and rebuilt from them.
 */
#include "maild_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/maild_channels.h"
#include "vadodor/config/rule_set_fields.h"

void cf_config_builder_t::complete_staging(ox::MailDConfig* config, const cf_installation_t& installation) const
{
    const auto* reflection = config->GetReflection();
    for (const cf_maild_channel_t& channel : cf_maild_channels) {
        const std::string prefix = std::string(channel.prefix) + "_rule_set";
        cf_fill_rule_sets(*config, prefix, cf_maild_rule_sets, [&](int index) {
            return cf_maild_default_rule_set(channel, index, installation.antispam_installed());
        });
        // The joined field is found by name at run time, so each channel's prefix must match a
        // field of MailDConfig.
        auto& joined = static_cast<ox::RuleSet&>(*reflection->MutableMessage(
            config, config->GetDescriptor()->FindFieldByName(prefix)));
        joined.Clear();
        cf_join_rule_sets(*config, prefix, cf_maild_rule_sets, joined);
    }
}
