#pragma once
// Filling the conditions that name a list file with the file's entries. A
// failing file is reported through on_error and leaves its list empty; the
// walk goes on with the other conditions.

#include <functional>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace ox {
class RuleSet;
class ProtocolList;
class UrlCategoryList;
class VirusTypeList;
class IPAddressList;
class IPNetworkList;
class PathList;
class StringList;
} // namespace ox

using cf_rule_list_error_handler_t =
    std::function<void(boost::filesystem::path const&, boost::system::error_code const&)>;

// Reads every list file of rules into its condition's list member, in rule and
// condition order; list files of lookups, scores, directions, diverts, DNS
// lists and pair matches are ignored. Only an empty on_error that must be
// called ends the walk, with std::bad_function_call.
void cf_rule_load_lists(ox::RuleSet& rules, const cf_rule_list_error_handler_t& on_error);

// The readers append the entries of one file to their list, or clear the list
// and call on_error once with the path and the failure's code: a line that
// cannot be read is EC_DATA_CORRUPTED, file errors keep their own code.

// One protocol keyword per line.
void get_protocol_list(const boost::filesystem::path& path, ox::ProtocolList& list,
    const cf_rule_list_error_handler_t& on_error);
// One URL-category keyword per line, in any of its spellings.
void get_url_category_list(const boost::filesystem::path& path, ox::UrlCategoryList& list,
    const cf_rule_list_error_handler_t& on_error);
// One threat keyword per line.
void get_threat_category_list(const boost::filesystem::path& path, ox::VirusTypeList& list,
    const cf_rule_list_error_handler_t& on_error);
// A line with "/" is a network, any other an address kept as written.
void get_ip_or_net_list(const boost::filesystem::path& path, ox::IPAddressList& addresses,
    ox::IPNetworkList& networks, const cf_rule_list_error_handler_t& on_error);
// Each line, byte for byte, is one path.
void get_path_list(const boost::filesystem::path& path, ox::PathList& list,
    const cf_rule_list_error_handler_t& on_error);
// Each line, byte for byte, is one string.
void get_string_list(const boost::filesystem::path& path, ox::StringList& list,
    const cf_rule_list_error_handler_t& on_error);
