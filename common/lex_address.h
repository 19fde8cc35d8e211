#pragma once
// INI text of IP addresses and IP networks. Both keep the address text exactly
// as written. Readers use the last text and throw EC_INVALID_OPTION_VALUE for
// an empty list or a text of the wrong form; writers never fail.

#include <string>

#include "common/lex_convert.h"

namespace ox {
class IPAddress;
class IPNetwork;
} // namespace ox

// The address as held; the empty text for no address.
cf_lex_texts_t cf_to_lex(const ox::IPAddress& address);
// A valid IP address, or the empty text for no address.
void cf_from_lex(const cf_lex_texts_t& texts, ox::IPAddress* address);

// The address, "/" and the prefix length.
cf_lex_texts_t cf_to_lex(const ox::IPNetwork& network);
// An address and a prefix length within its family ("+8" and "-0" are taken),
// with every host bit zero.
void cf_from_lex(const cf_lex_texts_t& texts, ox::IPNetwork* network);
