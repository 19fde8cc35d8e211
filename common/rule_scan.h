#pragma once
// The tokens of the rule language and the scanner that cuts rule text into
// them. Keywords ignore ASCII case; a token is a pair of pointers into the
// caller's text, never a copy, so NUL bytes inside strings are fine.

#include <functional>
#include <string>

enum cf_rule_token_t {
    RT_END = 0,
    RT_SPACE = 1,
    RT_PROTOCOL = 2,
    RT_SNI_HOST = 3,
    RT_SNI_CATEGORY = 4,
    RT_URL_HOST = 5,
    RT_URL_CATEGORY = 6,
    RT_THREAT_CATEGORY = 7,
    RT_USER = 8,
    RT_SRC_IP = 9,
    RT_TOTAL_SPAM_SCORE = 10,
    RT_PROC = 11,
    RT_DIRECTION = 12,
    RT_DIVERT = 13,
    RT_CONTENT_TYPE = 14,
    RT_SMTP_MAIL_FROM = 15,
    RT_SMTP_RCPT_TO = 16,
    RT_HEADER = 17,
    RT_BODY = 18,
    RT_URL = 19,
    RT_HTTP = 20,
    RT_SMTP = 21,
    RT_POP3 = 22,
    RT_IMAP = 23,
    RT_INFECTION_SOURCE = 24,
    RT_NOT_RECOMMENDED = 25,
    RT_ADULT_CONTENT = 26,
    RT_VIOLENCE = 27,
    RT_WEAPONS = 28,
    RT_GAMBLING = 29,
    RT_DRUGS = 30,
    RT_OBSCENE_LANGUAGE = 31,
    RT_CHATS = 32,
    RT_TERRORISM = 33,
    RT_FREE_EMAIL = 34,
    RT_SOCIAL_NETWORKS = 35,
    RT_OWNERS_NOTICE = 36,
    RT_KNOWN_VIRUS = 37,
    RT_VIRUS_MODIFICATION = 38,
    RT_UNKNOWN_VIRUS = 39,
    RT_ADWARE = 40,
    RT_DIALER = 41,
    RT_JOKE = 42,
    RT_RISKWARE = 43,
    RT_HACKTOOL = 44,
    RT_REQUEST = 45,
    RT_RESPONSE = 46,
    RT_INPUT = 47,
    RT_OUTPUT = 48,
    RT_COMMA = 49,
    RT_COLON = 50,
    RT_SEMICOLON = 51,
    RT_EQUAL = 52,
    RT_LPAREN = 53,
    RT_RPAREN = 54,
    RT_NOT = 55,
    RT_MATCH = 56,
    RT_ALL = 57,
    RT_IN = 58,
    RT_GT = 59,
    RT_LT = 60,
    RT_REJECT = 61,
    RT_DISCARD = 62,
    RT_TEMPFAIL = 64,
    RT_REPACK = 65,
    RT_PASS = 66,
    RT_BLOCK = 67,
    RT_AS = 68,
    RT_MATCH_VAR = 69,
    RT_BLACKLIST = 70,
    RT_SET = 71,
    RT_UNWRAP_SSL = 72,
    RT_TRUE = 73,
    RT_FALSE = 74,
    RT_HTTP_TEMPLATES_DIR = 75,
    RT_MAIL_TEMPLATES_DIR = 76,
    RT_STRING = 77,
    RT_WORD = 78,
    RT_NUMBER = 79,
    RT_IP = 80,
    RT_ADD_HEADER = 81,
    RT_CHANGE_HEADER = 82,
    RT_VALUE_VAR = 83,
    RT_PLUS = 84,
    RT_BODY_PART_HEADER = 85,
    RT_ATTACHMENT_NAME = 86,
    RT_DST_ADDRESS = 87,
    RT_ASK = 88,
    RT_LBRACE = 89,
    RT_RBRACE = 90,
    RT_DNSXL = 91,
    RT_MASK = 92,
    RT_FILE = 93,
};

using cf_rule_token_handler_t = std::function<void(cf_rule_token_t, char const*, char const*)>;

// Reports every token of [begin, end) in text order to on_token, then RT_END
// with two null pointers. Longest match wins; on a tie a keyword beats a word
// and a word beats an IP. Throws system_error EC_INVALID_OPTION_VALUE with the
// context `invalid token: "<c>"` where no token can start; what on_token throws
// passes through.
void cf_rule_scan(char const* begin, char const* end, const cf_rule_token_handler_t& on_token);

// Throws system_error EC_INVALID_OPTION_VALUE with the context
// `syntax error: "<token>"` for a token that the grammar does not allow.
[[noreturn]] void cf_rule_throw_syntax_error(char const* begin, char const* end);

// The value of one RT_STRING token (quotes dropped, doubled quotes made single)
// or RT_WORD token (the word). Throws system_error EC_INVALID_OPTION_VALUE with
// no context for any other text.
std::string cf_rule_token_value(char const* begin, char const* end);
