#pragma once
// The three front ends of the mail filter, whose options share one layout
// under their own prefixes ("milter_scan_timeout", "spamd_rule_set3").

#include <string>

namespace ox {
class RuleSet;
}

// Rule sets per front end: `<prefix>_rule_set0` to `<prefix>_rule_set8`.
inline constexpr int cf_maild_rule_sets = 9;

struct cf_maild_channel_t
{
    const char* prefix;
    // The templates folder and the verdict of its stock rules: milter
    // repacks what it finds, spamd and rspamd reject it.
    const char* templates;
    bool repacks;
};

inline constexpr cf_maild_channel_t cf_maild_channels[] = {
    {"milter", "milter", true},
    {"spamd", "spamd", false},
    {"rspamd", "rspamd", false},
};

// The stock rule set `index` of the front end; the spam-score rules only
// when the anti-spam data is installed. Throws only std::bad_alloc.
ox::RuleSet cf_maild_default_rule_set(const cf_maild_channel_t& channel, int index,
                                      bool antispam_installed);
