/*
 * Turns a rule set back into rule text, one string per rule. rule_text writes each rule's
 * conditions joined by ", ", then " : ", then the action. A condition is matched by its set oneof
 * field number against condition_forms, which gives its keyword and operator. Its value is then
 * read through protobuf reflection by field type. Message values go to write_items, which picks
 * one of the ox list operators by the record's dynamic type. All those operators share write_list
 * for the parenthesised form.
 */
#include "common/rule_print.h"

#include <cstdint>
#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/enum_lex.h"
#include "common/lex_address.h"
#include "common/lex_quote.h"
#include "common/lex_string_pair.h"
#include "rules.pb.h"

namespace {

// A schema name as the rule text writes it: the prefix dropped, each word
// capitalised, the underscores removed (UC_ADULT_CONTENT is AdultContent).
std::string mixed_case(std::string_view name, std::string_view prefix)
{
    // An empty prefix always matches and removes nothing, which is how protocol names keep their
    // whole text.
    if (name.substr(0, prefix.size()) == prefix)
        name.remove_prefix(prefix.size());
    std::string text;
    // Each underscore is dropped and makes the next letter upper case; every other letter is
    // lowered. So a single word such as HTTP becomes Http, and repeated or trailing underscores
    // add nothing.
    bool word_start = true;
    for (char c : name) {
        if (c == '_') {
            word_start = true;
            continue;
        }
        text += word_start ? cf_ascii_upper(c) : cf_ascii_lower(c);
        word_start = false;
    }
    return text;
}

// The separator is empty before the first item and ", " after it, so three items give "(a, b, c)".
// The write callback writes to the same stream it captured; returning out lets the operators
// return the stream directly.
template <typename Items, typename Write>
std::ostream& write_list(std::ostream& out, const Items& items, Write write)
{
    out << '(';
    const char* separator = "";
    for (const auto& item : items) {
        out << separator;
        write(item);
        separator = ", ";
    }
    return out << ')';
}

std::ostream& write_strings(
    std::ostream& out, const google::protobuf::RepeatedPtrField<std::string>& items)
{
    return write_list(out, items, [&out](const std::string& item) { out << cf_lex_quote(item); });
}

// First octet most significant.
std::string dotted_ipv4(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.'
        + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// How a condition member is written: the keyword, and the operator after NOT.
struct condition_form_t {
    // field is the RuleCondition oneof field number that condition_case() reports, and takes_file
    // marks members whose list may be replaced by list_file.
    int field;
    const char* keyword;
    const char* operator_text;
    bool takes_file;
};

// clang-format off
constexpr condition_form_t condition_forms[] = {
    {2,  "protocol ",            "in ",        true},
    {3,  "sni_host ",            "in ",        true},
    {4,  "sni_host ",            "in ",        false},
    {5,  "sni_category ",        "in ",        true},
    {6,  "sni_category ",        "in ",        false},
    {7,  "url_host ",            "in ",        true},
    {8,  "url_host ",            "in ",        false},
    {9,  "url_category ",        "in ",        true},
    {10, "url_category ",        "in ",        false},
    {11, "threat_category ",     "in ",        true},
    {12, "threat_category ",     "in ",        false},
    {13, "user ",                "in ",        true},
    {14, "user ",                "in ",        false},
    {15, "src_ip ",              "in ",        true},
    {16, "src_ip ",              "in ",        false},
    {17, "total_spam_score ",    "gt ",        false},
    {18, "total_spam_score ",    "lt ",        false},
    {19, "proc ",                "in ",        true},
    {20, "proc ",                "in ",        false},
    {21, "direction ",           "",           false},
    {22, "divert ",              "",           false},
    {23, "content_type ",        "in ",        true},
    {24, "content_type ",        "in ",        false},
    {25, "smtp_mail_from ",      "match ",     true},
    {26, "smtp_rcpt_to ",        "match ",     true},
    {27, "smtp_rcpt_to ",        "all match ", true},
    {28, "url ",                 "match ",     true},
    {29, "url ",                 "match ",     false},
    {30, "header ",              "match ",     true},
    {31, "body ",                "match ",     true},
    {32, "body_part_header ",    "match ",     true},
    {33, "attachment_name ",     "match ",     true},
    {34, "(proc, dst_address) ", "match ",     false},
    {35, "(proc, dst_address) ", "match ",     false},
    {36, "(proc, sni_host) ",    "match ",     false},
    {37, "(proc, sni_host) ",    "match ",     false},
    {38, "(proc, url) ",         "match ",     false},
    {39, "(proc, url) ",         "match ",     false},
    {40, "src_ip ",              "in dnsxl",   false},
    {41, "url_host ",            "in dnsxl",   false},
};
// clang-format on

void write_items(std::ostream& out, const google::protobuf::Message& list)
{
    // The first cast that succeeds chooses the operator; a message of any other type writes
    // nothing.
    if (auto* protocols = dynamic_cast<const ox::ProtocolList*>(&list))
        out << *protocols;
    else if (auto* categories = dynamic_cast<const ox::UrlCategoryList*>(&list))
        out << *categories;
    else if (auto* threats = dynamic_cast<const ox::VirusTypeList*>(&list))
        out << *threats;
    else if (auto* addresses = dynamic_cast<const ox::IPList*>(&list))
        out << *addresses;
    else if (auto* dnsxl = dynamic_cast<const ox::DNSxLList*>(&list))
        out << *dnsxl;
    else if (auto* paths = dynamic_cast<const ox::PathList*>(&list))
        out << *paths;
    else if (auto* strings = dynamic_cast<const ox::StringList*>(&list))
        out << *strings;
    else if (auto* pairs = dynamic_cast<const ox::StringPairList*>(&list))
        out << *pairs;
}

void write_condition(std::ostream& out, const ox::RuleCondition& condition)
{
    // condition_case() is 0 when no member is set, and no table entry has 0.
    const int field_number = condition.condition_case();
    const condition_form_t* form = nullptr;
    for (const condition_form_t& candidate : condition_forms)
        if (candidate.field == field_number)
            form = &candidate;
    // An unknown or unset member writes nothing, so the rule keeps an empty slot between its
    // separators.
    if (!form)
        return;
    // The keyword's trailing blank spaces what follows, so a negative sni_host list prints as
    // sni_host not in (...). The dnsxl operator has no trailing blank, so its list follows
    // directly: src_ip in dnsxl(...). An empty operator, as for direction, puts the value straight
    // after the keyword.
    out << form->keyword << (condition.negative() ? "not " : "") << form->operator_text;
    const auto& reflection = *condition.GetReflection();
    const auto& field = *condition.GetDescriptor()->FindFieldByNumber(field_number);
    switch (field.cpp_type()) {
    case google::protobuf::FieldDescriptor::CPPTYPE_STRING:
        out << cf_lex_quote(reflection.GetString(condition, &field));
        return;
    case google::protobuf::FieldDescriptor::CPPTYPE_FLOAT:
        // Two fixed decimals turn 0.5 into "0.50". The fill is reset to a blank afterwards so
        // later output is not padded with zeros.
        out << std::fixed << std::setprecision(2) << std::setw(4) << std::setfill('0')
            << reflection.GetFloat(condition, &field) << std::setfill(' ');
        return;
    case google::protobuf::FieldDescriptor::CPPTYPE_ENUM:
        out << cf_enum_lex(*reflection.GetEnum(condition, &field));
        return;
    default:
        // The file form is used only where the table allows it and list_file is present; otherwise
        // the member's own list record is written.
        if (form->takes_file && condition.has_list_file())
            out << "file(" << cf_lex_quote(condition.list_file()) << ')';
        else
            write_items(out, reflection.GetMessage(condition, &field));
        return;
    }
}

// REJECT, TEMPFAIL and REPACK with a description present, even an empty one.
template <typename Record>
void write_described(std::ostream& out, const char* keyword, const Record& record)
{
    // With no description only the keyword is written; a present description follows after one
    // blank, quoted.
    out << keyword;
    if (record.has_description())
        out << ' ' << cf_lex_quote(record.description());
}

void write_action(std::ostream& out, const ox::RuleAction& action)
{
    // Each case writes the keyword form that the parser reads back; an unset action writes
    // nothing, leaving the rule ending in " : ".
    switch (action.action_case()) {
    case ox::RuleAction::kBlockAsMatch: out << "BLOCK as _match"; return;
    case ox::RuleAction::kBlockAsBlacklist: out << "BLOCK as BlackList"; return;
    case ox::RuleAction::kReject: return write_described(out, "REJECT", action.reject());
    case ox::RuleAction::kDiscard: out << "DISCARD"; return;
    case ox::RuleAction::kTempfail: return write_described(out, "TEMPFAIL", action.tempfail());
    case ox::RuleAction::kRepack: return write_described(out, "REPACK", action.repack());
    case ox::RuleAction::kRepackAsMatch: out << "REPACK as _match"; return;
    case ox::RuleAction::kPass: out << "PASS"; return;
    case ox::RuleAction::kSetUnwrapSsl:
        out << "set UnwrapSSL = " << (action.set_unwrap_ssl() ? "true" : "false");
        return;
    case ox::RuleAction::kSetHttpTemplatesDir:
        out << "set HttpTemplatesDir = " << cf_lex_quote(action.set_http_templates_dir());
        return;
    case ox::RuleAction::kSetMailTemplatesDir:
        out << "set MailTemplatesDir = " << cf_lex_quote(action.set_mail_templates_dir());
        return;
    case ox::RuleAction::kAddHeader:
        out << "ADD_HEADER(" << cf_lex_quote(action.add_header().name()) << ", "
            << cf_lex_quote(action.add_header().value()) << ')';
        return;
    case ox::RuleAction::kChangeHeader: {
        // A header change without parts has no rule text; its name alone is
        // written rather than a part that is not there.
        out << "CHANGE_HEADER(" << cf_lex_quote(action.change_header().name());
        const char* separator = ", ";
        for (const auto& part : action.change_header().value_components()) {
            // The first part follows the name after ", " and later parts follow " + ". A part that
            // refers to the original value prints as _value, and any other part prints as its
            // quoted literal. For example, name "X" with parts original and "-a" gives
            // CHANGE_HEADER("X", _value + "-a").
            out << separator << (part.has_original_value() ? "_value" : cf_lex_quote(part.literal()));
            separator = " + ";
        }
        out << ')';
        return;
    }
    case ox::RuleAction::kAsk: out << "ASK"; return;
    case ox::RuleAction::ACTION_NOT_SET: return;
    }
}

std::string rule_text(const ox::Rule& rule)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a "." and adds no digit grouping, whatever the
    // global locale is.
    out.imbue(std::locale::classic());
    const char* separator = "";
    for (const ox::RuleCondition& condition : rule.condition()) {
        out << separator;
        write_condition(out, condition);
        separator = ", ";
    }
    // The separator is written even for a rule without conditions, which gives " : PASS".
    out << " : ";
    write_action(out, rule.action());
    return out.str();
}

} // namespace

namespace ox {

std::ostream& operator<<(std::ostream& out, const ProtocolList& list)
{
    return write_list(out, list.item(), [&out](int item) {
        out << mixed_case(Protocol_Name(static_cast<Protocol>(item)), "");
    });
}

std::ostream& operator<<(std::ostream& out, const UrlCategoryList& list)
{
    return write_list(out, list.item(), [&out](int item) {
        out << mixed_case(UrlCategory_Name(static_cast<UrlCategory>(item)), "UC_");
    });
}

std::ostream& operator<<(std::ostream& out, const VirusTypeList& list)
{
    return write_list(out, list.item(), [&out](int item) {
        out << mixed_case(VirusType_Name(static_cast<VirusType>(item)), "SE_");
    });
}

std::ostream& operator<<(std::ostream& out, const IPList& list)
{
    cf_lex_texts_t texts;
    for (const IPNetwork& network : list.net_list().network())
        texts.push_back(cf_to_lex(network).front());
    for (const IPAddress& address : list.addr_list().ip())
        texts.push_back(address.address());
    return write_list(out, texts, [&out](const std::string& text) { out << text; });
}

std::ostream& operator<<(std::ostream& out, const DNSxLList& list)
{
    return write_list(out, list.item(), [&out](const DNSxL& entry) {
        out << cf_lex_quote(entry.zone());
        if (entry.mask() != entry.value())
            out << " : " << dotted_ipv4(entry.value());
        else if (entry.value() != 0)
            out << " : mask " << dotted_ipv4(entry.value());
    });
}

std::ostream& operator<<(std::ostream& out, const PathList& list)
{
    // Paths, like plain strings, are each quoted.
    return write_strings(out, list.path());
}

std::ostream& operator<<(std::ostream& out, const StringList& list)
{
    return write_strings(out, list.item());
}

std::ostream& operator<<(std::ostream& out, const StringPairList& list)
{
    return write_list(
        out, list.item(), [&out](const StringPair& pair) { out << cf_to_lex(pair).front(); });
}

} // namespace ox

cf_lex_texts_t cf_to_lex(const ox::RuleSet& rules)
{
    // An empty rule set yields a single empty text, not an empty vector.
    if (rules.rule_size() == 0)
        return {std::string()};
    cf_lex_texts_t texts;
    for (const ox::Rule& rule : rules.rule())
        texts.push_back(rule_text(rule));
    return texts;
}
