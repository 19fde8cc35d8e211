/*
 * Cuts rule text into tokens by longest match. cf_rule_scan repeatedly asks longest_token for the
 * token at the current position. longest_token runs the candidate scanners (a blank run, a quoted
 * string, a word or keyword, an IP address, a number, one punctuation character) and keeps the
 * longest, so earlier candidates win ties. Every token reaches the callback as a pointer pair into
 * the caller's text, followed by a final RT_END. Keyword look-up lowers the word and searches one
 * static table.
 */
#include "common/rule_scan.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include <boost/system/system_error.hpp>

#include "common/ascii.h"
#include "common/error.h"
#include "common/lex_convert.h"
#include "common/lex_quote.h"

namespace {

// Every spelling of every keyword, in lower case.
const std::unordered_map<std::string_view, cf_rule_token_t>& keywords()
{
    static const std::unordered_map<std::string_view, cf_rule_token_t> table {
        {"protocol", RT_PROTOCOL},
        {"sni_host", RT_SNI_HOST}, {"snihost", RT_SNI_HOST},
        {"sni_category", RT_SNI_CATEGORY}, {"snicategory", RT_SNI_CATEGORY},
        {"url_host", RT_URL_HOST}, {"urlhost", RT_URL_HOST},
        {"url_category", RT_URL_CATEGORY}, {"urlcategory", RT_URL_CATEGORY},
        {"threat_category", RT_THREAT_CATEGORY}, {"threatcategory", RT_THREAT_CATEGORY},
        {"user", RT_USER},
        {"src_ip", RT_SRC_IP}, {"srcip", RT_SRC_IP},
        {"total_spam_score", RT_TOTAL_SPAM_SCORE}, {"totalspamscore", RT_TOTAL_SPAM_SCORE},
        {"proc", RT_PROC},
        {"direction", RT_DIRECTION},
        {"divert", RT_DIVERT},
        {"content_type", RT_CONTENT_TYPE}, {"contenttype", RT_CONTENT_TYPE},
        {"smtp_mail_from", RT_SMTP_MAIL_FROM}, {"smtpmailfrom", RT_SMTP_MAIL_FROM},
        {"smtp_rcpt_to", RT_SMTP_RCPT_TO}, {"smtprcptto", RT_SMTP_RCPT_TO},
        {"header", RT_HEADER},
        {"body", RT_BODY},
        {"url", RT_URL},
        {"http", RT_HTTP},
        {"smtp", RT_SMTP},
        {"pop3", RT_POP3},
        {"imap", RT_IMAP},
        {"infection_source", RT_INFECTION_SOURCE}, {"infectionsource", RT_INFECTION_SOURCE},
        {"not_recommended", RT_NOT_RECOMMENDED}, {"notrecommended", RT_NOT_RECOMMENDED},
        {"adult_content", RT_ADULT_CONTENT}, {"adultcontent", RT_ADULT_CONTENT},
        {"violence", RT_VIOLENCE},
        {"weapons", RT_WEAPONS},
        {"gambling", RT_GAMBLING},
        {"drugs", RT_DRUGS},
        {"obscene_language", RT_OBSCENE_LANGUAGE}, {"obscenelanguage", RT_OBSCENE_LANGUAGE},
        {"chats", RT_CHATS},
        {"terrorism", RT_TERRORISM},
        {"free_email", RT_FREE_EMAIL}, {"freeemail", RT_FREE_EMAIL},
        {"social_networks", RT_SOCIAL_NETWORKS}, {"socialnetworks", RT_SOCIAL_NETWORKS},
        {"owners_notice", RT_OWNERS_NOTICE}, {"ownersnotice", RT_OWNERS_NOTICE},
        {"copyright_notice", RT_OWNERS_NOTICE}, {"copyrightnotice", RT_OWNERS_NOTICE},
        {"known_virus", RT_KNOWN_VIRUS}, {"knownvirus", RT_KNOWN_VIRUS},
        {"virus_modification", RT_VIRUS_MODIFICATION}, {"virusmodification", RT_VIRUS_MODIFICATION},
        {"unknown_virus", RT_UNKNOWN_VIRUS}, {"unknownvirus", RT_UNKNOWN_VIRUS},
        {"adware", RT_ADWARE},
        {"dialer", RT_DIALER},
        {"joke", RT_JOKE},
        {"riskware", RT_RISKWARE},
        {"hacktool", RT_HACKTOOL},
        {"request", RT_REQUEST},
        {"response", RT_RESPONSE},
        {"input", RT_INPUT},
        {"output", RT_OUTPUT},
        {"not", RT_NOT},
        {"match", RT_MATCH},
        {"all", RT_ALL},
        {"in", RT_IN},
        {"gt", RT_GT},
        {"lt", RT_LT},
        {"reject", RT_REJECT},
        {"discard", RT_DISCARD},
        {"tempfail", RT_TEMPFAIL}, {"temp_fail", RT_TEMPFAIL},
        {"repack", RT_REPACK},
        {"pass", RT_PASS},
        {"block", RT_BLOCK},
        {"as", RT_AS},
        {"_match", RT_MATCH_VAR},
        {"blacklist", RT_BLACKLIST}, {"black_list", RT_BLACKLIST},
        {"set", RT_SET},
        {"unwrap_ssl", RT_UNWRAP_SSL}, {"unwrapssl", RT_UNWRAP_SSL},
        {"true", RT_TRUE},
        {"false", RT_FALSE},
        {"http_templates_dir", RT_HTTP_TEMPLATES_DIR}, {"httptemplatesdir", RT_HTTP_TEMPLATES_DIR},
        {"mail_templates_dir", RT_MAIL_TEMPLATES_DIR}, {"mailtemplatesdir", RT_MAIL_TEMPLATES_DIR},
        {"add_header", RT_ADD_HEADER}, {"addheader", RT_ADD_HEADER},
        {"change_header", RT_CHANGE_HEADER}, {"changeheader", RT_CHANGE_HEADER},
        {"_value", RT_VALUE_VAR},
        {"body_part_header", RT_BODY_PART_HEADER}, {"bodypartheader", RT_BODY_PART_HEADER},
        {"attachment_name", RT_ATTACHMENT_NAME}, {"attachmentname", RT_ATTACHMENT_NAME},
        {"dst_address", RT_DST_ADDRESS}, {"dstaddress", RT_DST_ADDRESS},
        {"ask", RT_ASK},
        {"dnsxl", RT_DNSXL},
        {"mask", RT_MASK},
        {"file", RT_FILE},
    };
    return table;
}

// No keyword is longer than this, so longer words need no look-up.
constexpr std::size_t longest_keyword = 20;

constexpr bool is_space(char c)
{
    // Only these four characters count as blanks; any other control character starts no token and
    // makes the scan fail.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_hex(char c)
{
    // Both letter cases of a to f count as hex digits.
    return cf_ascii_is_digit(c) || (cf_ascii_lower(c) >= 'a' && cf_ascii_lower(c) <= 'f');
}

constexpr bool is_word_start(char c)
{
    return cf_ascii_is_letter(c) || c == '_';
}

constexpr bool is_word_char(char c)
{
    // A word may contain "." and "@" as well as the characters cf_ascii_is_word accepts, so a host
    // name or mail address scans as one word.
    return cf_ascii_is_word(c) || c == '.' || c == '@';
}

// The token kind of a single punctuation character, RT_END for none.
cf_rule_token_t punctuation(char c)
{
    // RT_END serves as "none" because it is never a punctuation token.
    switch (c) {
    case ',': return RT_COMMA;
    case ':': return RT_COLON;
    case ';': return RT_SEMICOLON;
    case '=': return RT_EQUAL;
    case '(': return RT_LPAREN;
    case ')': return RT_RPAREN;
    case '+': return RT_PLUS;
    case '{': return RT_LBRACE;
    case '}': return RT_RBRACE;
    default: return RT_END;
    }
}

template <typename Predicate>
const char* skip_while(const char* p, const char* end, Predicate member)
{
    // Returns p itself when the first character is not a member.
    while (p != end && member(*p))
        ++p;
    return p;
}

// The longest complete quoted string at p, or p when none is complete: a
// doubled quote may either continue the string or close it, so the last
// closing quote seen is remembered.
const char* string_end(const char* p, const char* end)
{
    const char quote = *p;
    const char* complete = p;
    // A line break stops the search, so a string cannot span lines. For "a""b", the first quote
    // closes a complete string, the doubled quote continues it, and the last quote extends it to
    // the whole text. With no closing quote the result is p, so no string token starts there.
    for (const char* q = p + 1; q != end && *q != '\r' && *q != '\n'; ++q) {
        if (*q != quote)
            continue;
        complete = q + 1;
        if (q + 1 == end || q[1] != quote)
            break;
        ++q;
    }
    return complete;
}

// Numbers: "0", "1", "0." with up to two digits, "1." with up to two zeros.
const char* number_end(const char* p, const char* end)
{
    // Only 0 and 1 start a number. So "0.75" and "1.00" scan whole, "0.123" stops after "0.12",
    // and "1.5" stops after "1.".
    if (*p != '0' && *p != '1')
        return p;
    const char* q = p + 1;
    if (q == end || *q != '.')
        return q;
    ++q;
    // The unary plus turns both capture-free lambdas into plain function pointers, so the two
    // branches share one type.
    bool (*decimal)(char) = *p == '0' ? +[](char c) { return cf_ascii_is_digit(c); }
                                      : +[](char c) { return c == '0'; };
    for (int i = 0; i < 2 && q != end && decimal(*q); ++i)
        ++q;
    return q;
}

// "." h, repeated parts times, from p; null when the text does not go on so.
const char* dotted_parts_end(const char* p, const char* end, int parts)
{
    for (int i = 0; i < parts; ++i) {
        if (p == end || *p != '.')
            return nullptr;
        const char* group_end = skip_while(p + 1, end, is_hex);
        if (group_end == p + 1)
            return nullptr;
        p = group_end;
    }
    return p;
}

bool at_double_colon(const char* p, const char* end)
{
    return end - p >= 2 && p[0] == ':' && p[1] == ':';
}

// The end of the longest address (without a prefix length) at p, or p: the
// dotted form, eight colon-separated groups, or k groups, "::", m groups with
// k <= 7 and k + m <= 8; a complete colon form may end in a dotted tail.
const char* address_end(const char* p, const char* end)
{
    const char* best = p;
    // best only moves forward, so it holds the furthest end reached by any complete form.
    auto keep = [&best](const char* q) { best = std::max(best, q); };

    // The dotted form is a hex group followed by three dotted parts, with no limit on digits per
    // group.
    const char* first_group = skip_while(p, end, is_hex);
    if (first_group != p)
        if (const char* dotted = dotted_parts_end(first_group, end, 3))
            keep(dotted);

    const char* q = p;
    int groups = 0;
    bool compressed = false;
    if (at_double_colon(q, end)) {
        compressed = true;
        q += 2;
        keep(q);
    }
    for (;;) {
        const char* group_end = skip_while(q, end, is_hex);
        // Scanning stops where no hex group starts, or where a ninth group would begin.
        if (group_end == q || ++groups > 8)
            break;
        q = group_end;
        // An end counts as complete only once "::" has been seen or eight groups are read, so
        // "1:2" gives no address. Only a complete end may take a dotted tail, and the tail ends
        // the address.
        if (compressed || groups == 8) {
            keep(q);
            if (const char* tail = dotted_parts_end(q, end, 3)) {
                keep(tail);
                break;
            }
        }
        // A second "::", or one after eight groups, ends the scan before it; groups > 7 means all
        // eight groups are already read.
        if (at_double_colon(q, end)) {
            if (compressed || groups > 7)
                break;
            compressed = true;
            q += 2;
            keep(q);
        } else if (q != end && *q == ':') {
            ++q;
        } else {
            break;
        }
    }
    return best;
}

// An address followed, optionally, by "/" and decimal digits.
const char* ip_end(const char* p, const char* end)
{
    const char* address = address_end(p, end);
    if (address == p || address == end || *address != '/')
        return address;
    const char* digits = skip_while(address + 1, end, cf_ascii_is_digit);
    return digits == address + 1 ? address : digits;
}

cf_rule_token_t keyword_or_word(const char* begin, const char* end)
{
    const auto length = static_cast<std::size_t>(end - begin);
    // A word longer than every keyword is a plain word, so the fixed lower-case buffer below never
    // overflows.
    if (length > longest_keyword)
        return RT_WORD;
    std::array<char, longest_keyword> lower {};
    std::transform(begin, end, lower.begin(), cf_ascii_lower);
    // Only the first length characters of the buffer are looked up; the rest stay zero.
    const auto found = keywords().find(std::string_view(lower.data(), length));
    return found == keywords().end() ? RT_WORD : found->second;
}

struct token_t {
    cf_rule_token_t kind = RT_END;
    const char* end = nullptr;
};

// The longest token at p (end == p when none). Candidates are tried in the
// order of the tie rule, so only a strictly longer one replaces an earlier one.
token_t longest_token(const char* p, const char* end)
{
    // best starts with end == p, so a candidate must consume at least one character to count.
    token_t best {RT_END, p};
    auto consider = [&best](cf_rule_token_t kind, const char* token_end) {
        // Only a strictly longer match replaces the current best. For "fe80::1", the word "fe80"
        // stops at ":", and the seven-character IP then wins. For "a.b.c.d", word and IP are
        // equally long, so the word stays.
        if (token_end > best.end)
            best = {kind, token_end};
    };
    const char c = *p;
    // Blank runs and quoted strings are tried alone, since nothing else can start with those
    // characters.
    if (is_space(c)) {
        consider(RT_SPACE, skip_while(p, end, is_space));
    } else if (c == '"' || c == '\'') {
        consider(RT_STRING, string_end(p, end));
    } else {
        if (is_word_start(c)) {
            const char* word_end = skip_while(p + 1, end, is_word_char);
            consider(keyword_or_word(p, word_end), word_end);
        }
        consider(RT_IP, ip_end(p, end));
        consider(RT_NUMBER, number_end(p, end));
        if (cf_rule_token_t kind = punctuation(c); kind != RT_END)
            consider(kind, p + 1);
    }
    return best;
}

} // namespace

void cf_rule_scan(char const* begin, char const* end, const cf_rule_token_handler_t& on_token)
{
    for (const char* p = begin; p != end;) {
        const token_t token = longest_token(p, end);
        // With no candidate at p, the error names that single character, which also prevents an
        // endless loop.
        if (token.end == p)
            throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_OPTION_VALUE),
                "invalid token: \"" + std::string(1, *p) + '"');
        // The position advances by the reported token, so every step consumes at least one
        // character; an exception from the callback ends the scan.
        on_token(token.kind, p, token.end);
        p = token.end;
    }
    // RT_END is reported even for empty text.
    on_token(RT_END, nullptr, nullptr);
}

void cf_rule_throw_syntax_error(char const* begin, char const* end)
{
    throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_OPTION_VALUE),
        "syntax error: \"" + std::string(begin, end) + '"');
}

std::string cf_rule_token_value(char const* begin, char const* end)
{
    // Empty text has no value.
    if (begin == end)
        cf_throw_invalid_option_value();
    // The text is taken as a string only when one complete quoted string covers the whole range.
    if ((*begin == '"' || *begin == '\'') && string_end(begin, end) == end)
        return cf_lex_unquote(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    // A word is returned unchanged, in its written letter case.
    if (is_word_start(*begin) && skip_while(begin + 1, end, is_word_char) == end)
        return std::string(begin, end);
    // Numbers, addresses, punctuation and partial strings all end here.
    cf_throw_invalid_option_value();
}
