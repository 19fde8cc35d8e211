/*
 * Turns the scan report's findings into the short English phrases shown to the user. oc_match_text
 * picks the phrase by the kind of match that is set and builds each list with joined, which
 * separates items with ", ". Viruses, DNSxL records and spam scores have their own formatters.
 */
#include "ctl/finding_text.h"

#include <iomanip>
#include <iterator>
#include <sstream>

#include "common/enum_lex.h"
#include "mime_scan_report.pb.h"

namespace {

// The separator goes before every item except the first. Whether an item is the first is judged by
// `out` still being empty.
template <typename Items, typename Text> std::string joined(const Items& items, Text text)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + text(item);
    return out;
}

std::string listed(const char* kind, const ox::StringList& list)
{
    // For example, kind "header regex" with items a and b gives "header regex (a, b)".
    return std::string(kind) + " (" + joined(list.item(), [](const std::string& item) { return item; }) + ")";
}

// The first octet is the record's most significant byte.
std::string dotted(std::uint32_t record)
{
    return std::to_string(record >> 24) + "." + std::to_string((record >> 16) & 0xff) + "." +
           std::to_string((record >> 8) & 0xff) + "." + std::to_string(record & 0xff);
}

std::string spam_score(float score)
{
    std::ostringstream text;
    // Without std::fixed the precision counts significant digits: 0.854 prints "0.85", 12.3 prints
    // "12", and 123 prints "1.2e+02".
    text << std::setprecision(2) << score;
    return "spam score " + text.str();
}

} // namespace

std::string oc_virus_text(const ox::Virus& virus)
{
    static const char* const phrases[] = {
        "?", "infected with", "infected with modification of", "probably infected with", "an adware program",
        "a dialer program", "a joke program", "a riskware program", "a hacktool program",
    };
    int type = virus.type();
    // Type 0, a negative type, or one past the last phrase (9 or more) all fall back to "?". For
    // example, type 9 gives "? name".
    const char* phrase = type >= 1 && type < static_cast<int>(std::size(phrases)) ? phrases[type] : phrases[0];
    return std::string(phrase) + " " + virus.name();
}

std::string oc_match_text(const md::Match& match)
{
    switch (match.match_case()) {
        case md::Match::kVirus: return joined(match.virus().item(), oc_virus_text);
        case md::Match::kUrlCategory:
            return "URL categories (" +
                   joined(match.url_category().item(), [](int item) {
                       // Each repeated int is cast back to ox::UrlCategory and named by
                       // cf_enum_lex.
                       return cf_enum_lex(static_cast<ox::UrlCategory>(item));
                   }) +
                   ")";
        case md::Match::kHeaderRegex: return listed("header regex", match.header_regex());
        case md::Match::kBodyRegex: return listed("body regex", match.body_regex());
        case md::Match::kBodyPartHeaderRegex: return listed("body part header regex", match.body_part_header_regex());
        case md::Match::kAttachmentNameRegex: return listed("attachment name regex", match.attachment_name_regex());
        case md::Match::kMailFromRegex: return listed("mail from regex", match.mail_from_regex());
        case md::Match::kRcptToRegex: return listed("rcpt to regex", match.rcpt_to_regex());
        case md::Match::kRcptToAllRegex: return listed("rcpt to all regex", match.rcpt_to_all_regex());
        case md::Match::kSpamScore: return spam_score(match.spam_score());
        case md::Match::kDnsxl: return "DNSxL records (" + joined(match.dnsxl().record(), dotted) + ")";
        case md::Match::kSrcIp: return "source IP address " + match.src_ip().address();
        case md::Match::MATCH_NOT_SET: break;
    }
    // Reached for MATCH_NOT_SET and for any kind that the switch does not list.
    return "";
}
