/*
 * Works config switches through protobuf reflection by field name. Two tables pair each block
 * switch with its default and with the URL category or threat it stands for. The default functions
 * set only fields that the message does not have yet, so values given in the config win. The list
 * functions read each switch and append the matching items. Every name used must be a bool field
 * of the message's type.
 */
#include "vadodor/config/block_lists.h"

#include <google/protobuf/message.h>

#include "list.pb.h"
#include "scan_report.pb.h"
#include "url_category.pb.h"

namespace {

struct category_switch_t
{
    const char* name;
    bool blocked_by_default;
    ox::UrlCategory category;
};

// Items are appended in the order of this table.
const category_switch_t category_switches[] = {
    {"block_infection_source", true, ox::UC_INFECTION_SOURCE},
    {"block_not_recommended", true, ox::UC_NOT_RECOMMENDED},
    {"block_adult_content", false, ox::UC_ADULT_CONTENT},
    {"block_violence", false, ox::UC_VIOLENCE},
    {"block_weapons", false, ox::UC_WEAPONS},
    {"block_gambling", false, ox::UC_GAMBLING},
    {"block_drugs", false, ox::UC_DRUGS},
    {"block_obscene_language", false, ox::UC_OBSCENE_LANGUAGE},
    {"block_chats", false, ox::UC_CHATS},
    {"block_terrorism", false, ox::UC_TERRORISM},
    {"block_free_email", false, ox::UC_FREE_EMAIL},
    {"block_social_networks", false, ox::UC_SOCIAL_NETWORKS},
    {"block_due_to_copyright_notice", true, ox::UC_OWNERS_NOTICE},
};

struct threat_switch_t
{
    const char* name;
    bool blocked_by_default;
    ox::VirusType threat;
};

const threat_switch_t threat_switches[] = {
    {"block_known_virus", true, ox::SE_KNOWN_VIRUS},
    {"block_suspicious", true, ox::SE_UNKNOWN_VIRUS},
    {"block_adware", true, ox::SE_ADWARE},
    {"block_dialers", true, ox::SE_DIALER},
    {"block_jokes", false, ox::SE_JOKE},
    {"block_riskware", false, ox::SE_RISKWARE},
    {"block_hacktools", false, ox::SE_HACKTOOL},
};

bool switch_on(const google::protobuf::Message& config, const char* name)
{
    // GetBool also answers for an unset field, giving the field's declared default.
    return config.GetReflection()->GetBool(config, config.GetDescriptor()->FindFieldByName(name));
}

void default_switch(google::protobuf::Message& config, const char* name, bool value)
{
    const auto* field = config.GetDescriptor()->FindFieldByName(name);
    // HasField tells an explicit false from an absent field, so a config that turns
    // block_known_virus off keeps it off.
    if (!config.GetReflection()->HasField(config, field))
        config.GetReflection()->SetBool(&config, field, value);
}

} // namespace

void cf_default_firewall_switches(google::protobuf::Message& config)
{
    for (const char* name : {"unwrap_ssl", "http_safe_search", "block_unchecked"})
        default_switch(config, name, false);
    for (const char* name : {"inspect_http", "inspect_pop3", "inspect_imap", "inspect_smtp"})
        default_switch(config, name, true);
}

void cf_default_block_switches(google::protobuf::Message& config)
{
    for (const auto& s : category_switches)
        default_switch(config, s.name, s.blocked_by_default);
    for (const auto& s : threat_switches)
        default_switch(config, s.name, s.blocked_by_default);
}

void cf_block_categories(const google::protobuf::Message& config, ox::UrlCategoryList& list)
{
    // Items are appended to whatever the list already holds; it is not cleared first.
    for (const auto& s : category_switches)
        if (switch_on(config, s.name))
            list.add_item(s.category);
}

void cf_block_threats(const google::protobuf::Message& config, bool modifications,
                      ox::VirusTypeList& list)
{
    for (const auto& s : threat_switches) {
        if (!switch_on(config, s.name))
            continue;
        list.add_item(s.threat);
        // Known viruses bring their modifications along when asked. With block_known_virus on and
        // modifications true, the list gets SE_KNOWN_VIRUS and then SE_VIRUS_MODIFICATION.
        if (modifications && s.threat == ox::SE_KNOWN_VIRUS)
            list.add_item(ox::SE_VIRUS_MODIFICATION);
    }
}
