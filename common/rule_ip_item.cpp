/*
 * Files one rule-list text as a network or an address, chosen by whether it holds a slash.
 */
#include "common/rule_ip_item.h"

#include "common/lex_address.h"
#include "list.pb.h"

void cf_rule_add_ip(
    const std::string& text, ox::IPAddressList& addresses, ox::IPNetworkList& networks)
{
    if (text.find('/') != std::string::npos) {
        ox::IPNetwork network;
        cf_from_lex(cf_lex_texts_t {text}, &network);
        // cf_from_lex throws before this line on a bad text, so nothing is appended; Swap moves
        // the parsed value into the new element.
        networks.add_network()->Swap(&network);
    } else {
        ox::IPAddress address;
        cf_from_lex(cf_lex_texts_t {text}, &address);
        addresses.add_ip()->Swap(&address);
    }
}
