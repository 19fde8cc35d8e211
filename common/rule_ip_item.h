#pragma once
// An address entry of the rule language, in a rule's list or a list file.

#include <string>

namespace ox {
class IPAddressList;
class IPNetworkList;
} // namespace ox

// A text with "/" is read as a network and appended to networks, any other as
// an address (kept as written) appended to addresses. Throws the converters'
// EC_INVALID_OPTION_VALUE and appends nothing for a bad text.
void cf_rule_add_ip(
    const std::string& text, ox::IPAddressList& addresses, ox::IPNetworkList& networks);
