/*
 * Produces the stock rule sets of one mail-filter front end: a templates-folder set, a spam-score
 * rule, and threat and URL-category rules whose verdict and slot depend on whether the channel
 * repacks.
 */
#include "vadodor/config/maild_channels.h"

#include "rules.pb.h"
#include "vadodor/config/rule_set_fields.h"

namespace {

const char* const spam_score_rule = "total_spam_score gt 0.80 : REJECT";

} // namespace

ox::RuleSet cf_maild_default_rule_set(const cf_maild_channel_t& channel, int index,
                                      bool antispam_installed)
{
    const char* const threat_rule =
        channel.repacks
            ? "threat_category in (KnownVirus, VirusModification, UnknownVirus, Adware, Dialer) : REPACK as _match"
            : "threat_category in (KnownVirus, VirusModification, UnknownVirus, Adware, Dialer) : REJECT";
    const char* const category_rule =
        channel.repacks
            ? "url_category in (InfectionSource, NotRecommended, OwnersNotice) : REPACK as _match"
            : "url_category in (InfectionSource, NotRecommended, OwnersNotice) : REJECT";
    // Milter checks the spam score first; spamd and rspamd last.
    const int spam_index = channel.repacks ? 3 : 7;
    // Milter: spam at 3, threats at 5, categories at 7. Spamd and rspamd: threats at 3, categories
    // at 5, spam at 7.
    const int threat_index = channel.repacks ? 5 : 3;
    const int category_index = channel.repacks ? 7 : 5;

    // For milter this parses ": set MailTemplatesDir = 'milter'"; any index matched by none of the
    // tests, such as 0, 2, 4, 6 or 8, yields an empty set.
    if (index == 1)
        return cf_parse_rules({(std::string(": set MailTemplatesDir = '") + channel.templates + "'").c_str()});
    if (index == spam_index)
        return antispam_installed ? cf_parse_rules({spam_score_rule}) : ox::RuleSet();
    if (index == threat_index)
        return cf_parse_rules({threat_rule});
    if (index == category_index)
        return cf_parse_rules({category_rule});
    return {};
}
