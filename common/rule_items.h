#pragma once
// The enumeration values that keyword tokens stand for inside lists: protocols,
// URL categories and threat types. The numbers are those of ox::Protocol,
// ox::UrlCategory and ox::VirusType; 0 means the token is no such keyword.

#include "common/rule_scan.h"

// HTTP 4, SMTP 1, POP3 2, IMAP 3.
constexpr int cf_rule_protocol(cf_rule_token_t token)
{
    switch (token) {
    case RT_HTTP: return 4;
    case RT_SMTP: return 1;
    case RT_POP3: return 2;
    case RT_IMAP: return 3;
    default: return 0;
    }
}

// RT_INFECTION_SOURCE to RT_OWNERS_NOTICE, in token order, are 1 to 13.
constexpr int cf_rule_url_category(cf_rule_token_t token)
{
    return token >= RT_INFECTION_SOURCE && token <= RT_OWNERS_NOTICE
        ? token - RT_INFECTION_SOURCE + 1
        : 0;
}

// RT_KNOWN_VIRUS to RT_HACKTOOL, in token order, are 1 to 8.
constexpr int cf_rule_threat_type(cf_rule_token_t token)
{
    return token >= RT_KNOWN_VIRUS && token <= RT_HACKTOOL ? token - RT_KNOWN_VIRUS + 1 : 0;
}
