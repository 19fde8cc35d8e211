/*
 * Fills in the lists of rule conditions that name a list file, by reading that file and turning
 * each line into an entry of the matching list type. cf_rule_load_lists walks every condition of
 * every rule and dispatches on the condition kind to one getter. Each getter runs read_entries
 * with a per-line parser and a clear action. A file that fails is reported to on_error and leaves
 * its list empty, while loading goes on with the next condition.
 */
#include "common/rule_lists.h"

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/rule_ip_item.h"
#include "common/rule_items.h"
#include "common/rule_list_file.h"
#include "rules.pb.h"

namespace {

// Reads the file with add_line; on a failure clears the list and reports the
// code, a bad line as EC_DATA_CORRUPTED.
template <typename Clear>
void read_entries(const boost::filesystem::path& path, const cf_rule_list_error_handler_t& on_error,
    const std::function<void(const std::string&)>& add_line, Clear clear)
{
    // Only boost system errors are caught here; any other exception from a line parser reaches the
    // caller without clearing the list.
    try {
        cf_rule_read_list_file(path, add_line);
    } catch (const boost::system::system_error& error) {
        // Entries added before the failure are dropped, so a list holds either the whole file or
        // nothing.
        clear();
        boost::system::error_code code = error.code();
        // cf_rule_add_ip reports a bad text as EC_INVALID_OPTION_VALUE; mapping it here means a
        // bad line in any list file reaches on_error with the one code EC_DATA_CORRUPTED.
        if (code == cf_make_error_code(ox::EC_INVALID_OPTION_VALUE))
            code = cf_make_error_code(ox::EC_DATA_CORRUPTED);
        on_error(path, code);
    }
}

// The value of a line that holds exactly one keyword that value_of knows.
int keyword_line(const std::string& line, int (*value_of)(cf_rule_token_t))
{
    int value = 0;
    // Each token is checked as it is scanned. The end token is ignored, while a second keyword, or
    // a token that value_of maps to 0, raises a syntax error over that token's text. For example,
    // with cf_rule_protocol a line of RT_HTTP alone yields 4, but RT_HTTP followed by RT_SMTP
    // throws at the second token.
    cf_rule_scan(line.data(), line.data() + line.size(),
        [&value, value_of](cf_rule_token_t token, const char* begin, const char* end) {
            if (token == RT_END)
                return;
            if (value != 0 || value_of(token) == 0)
                cf_rule_throw_syntax_error(begin, end);
            value = value_of(token);
        });
    return value;
}

template <typename List, typename Item>
void get_keyword_list(const boost::filesystem::path& path, List& list,
    const cf_rule_list_error_handler_t& on_error, int (*value_of)(cf_rule_token_t))
{
    read_entries(
        path, on_error,
        [&list, value_of](const std::string& line) {
            // The keyword's number is cast straight to the list's enum type; each value_of
            // function gives numbers of that enum.
            list.add_item(static_cast<Item>(keyword_line(line, value_of)));
        },
        [&list] { list.Clear(); });
}

// The string list member of the conditions whose list file holds strings.
ox::StringList* string_list_member(ox::RuleCondition& condition)
{
    // Conditions not named here get nullptr, and cf_rule_load_lists then leaves their list file
    // unread.
    switch (condition.condition_case()) {
    case ox::RuleCondition::kSniHostInList: return condition.mutable_sni_host_in_list();
    case ox::RuleCondition::kUrlHostInList: return condition.mutable_url_host_in_list();
    case ox::RuleCondition::kUserInList: return condition.mutable_user_in_list();
    case ox::RuleCondition::kContentTypeInList: return condition.mutable_content_type_in_list();
    case ox::RuleCondition::kSmtpMailFromMatch: return condition.mutable_smtp_mail_from_match();
    case ox::RuleCondition::kSmtpRcptToMatch: return condition.mutable_smtp_rcpt_to_match();
    case ox::RuleCondition::kSmtpRcptToAllMatch: return condition.mutable_smtp_rcpt_to_all_match();
    case ox::RuleCondition::kUrlMatchList: return condition.mutable_url_match_list();
    case ox::RuleCondition::kHeaderMatch: return condition.mutable_header_match();
    case ox::RuleCondition::kBodyMatch: return condition.mutable_body_match();
    case ox::RuleCondition::kBodyPartHeaderMatch: return condition.mutable_body_part_header_match();
    case ox::RuleCondition::kAttachmentNameMatch: return condition.mutable_attachment_name_match();
    default: return nullptr;
    }
}

} // namespace

void get_protocol_list(const boost::filesystem::path& path, ox::ProtocolList& list,
    const cf_rule_list_error_handler_t& on_error)
{
    get_keyword_list<ox::ProtocolList, ox::Protocol>(path, list, on_error, cf_rule_protocol);
}

void get_url_category_list(const boost::filesystem::path& path, ox::UrlCategoryList& list,
    const cf_rule_list_error_handler_t& on_error)
{
    get_keyword_list<ox::UrlCategoryList, ox::UrlCategory>(
        path, list, on_error, cf_rule_url_category);
}

void get_threat_category_list(const boost::filesystem::path& path, ox::VirusTypeList& list,
    const cf_rule_list_error_handler_t& on_error)
{
    get_keyword_list<ox::VirusTypeList, ox::VirusType>(path, list, on_error, cf_rule_threat_type);
}

void get_ip_or_net_list(const boost::filesystem::path& path, ox::IPAddressList& addresses,
    ox::IPNetworkList& networks, const cf_rule_list_error_handler_t& on_error)
{
    read_entries(
        path, on_error,
        [&](const std::string& line) { cf_rule_add_ip(line, addresses, networks); },
        [&] {
            // Both lists are cleared, since lines of one file may have gone into either of them.
            addresses.Clear();
            networks.Clear();
        });
}

void get_path_list(const boost::filesystem::path& path, ox::PathList& list,
    const cf_rule_list_error_handler_t& on_error)
{
    read_entries(
        path, on_error, [&list](const std::string& line) { list.add_path(line); },
        [&list] { list.Clear(); });
}

void get_string_list(const boost::filesystem::path& path, ox::StringList& list,
    const cf_rule_list_error_handler_t& on_error)
{
    read_entries(
        path, on_error, [&list](const std::string& line) { list.add_item(line); },
        [&list] { list.Clear(); });
}

void cf_rule_load_lists(ox::RuleSet& rules, const cf_rule_list_error_handler_t& on_error)
{
    // Conditions are changed in place through the mutable accessors; on_error may be called once
    // for each failing file while the walk continues.
    for (ox::Rule& rule : *rules.mutable_rule()) {
        for (ox::RuleCondition& condition : *rule.mutable_condition()) {
            // Conditions without a list file keep whatever entries they already hold.
            if (!condition.has_list_file())
                continue;
            const boost::filesystem::path path = condition.list_file();
            // The condition's oneof case decides the entry type, and its mutable accessor yields
            // the list that receives the lines.
            switch (condition.condition_case()) {
            case ox::RuleCondition::kProtocolInList:
                get_protocol_list(path, *condition.mutable_protocol_in_list(), on_error);
                break;
            // Both category conditions use the URL category numbers through the same reader.
            case ox::RuleCondition::kSniCategoryInList:
                get_url_category_list(path, *condition.mutable_sni_category_in_list(), on_error);
                break;
            case ox::RuleCondition::kUrlCategoryInList:
                get_url_category_list(path, *condition.mutable_url_category_in_list(), on_error);
                break;
            case ox::RuleCondition::kThreatCategoryInList:
                get_threat_category_list(
                    path, *condition.mutable_threat_category_in_list(), on_error);
                break;
            case ox::RuleCondition::kSrcIpInList: {
                // The parser leaves both lists absent for a file; the record
                // needs both, also when the file fails.
                ox::IPList& list = *condition.mutable_src_ip_in_list();
                get_ip_or_net_list(path, *list.mutable_addr_list(), *list.mutable_net_list(), on_error);
                break;
            }
            case ox::RuleCondition::kProcInList:
                get_path_list(path, *condition.mutable_proc_in_list(), on_error);
                break;
            default:
                // Each string-list condition takes every trimmed line as it stands, with no
                // parsing, so only reading the file can fail.
                if (ox::StringList* list = string_list_member(condition))
                    get_string_list(path, *list, on_error);
                break;
            }
        }
    }
}
