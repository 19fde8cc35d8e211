#pragma once
// INI text of IP sockets ("10.0.0.1:80", "[::1]:80") and of sockets that are a
// local path or an IP socket. Readers use the last text and throw
// EC_INVALID_OPTION_VALUE for an empty list or a text of the wrong form.

#include "common/lex_convert.h"

namespace ox {
class IPSocket;
class AnySocket;
} // namespace ox

// The empty text for no socket (empty address or port 0), else the address as
// held and the port, IPv6 in brackets. Throws the system error EINVAL when the
// held address is not a valid IP address (never for records read from text).
cf_lex_texts_t cf_to_lex(const ox::IPSocket& socket);
// The empty text gives no socket; else a valid address and a port of 1 to
// 65535, the address stored in canonical form. A port beyond 65535 throws
// boost::bad_lexical_cast.
void cf_from_lex(const cf_lex_texts_t& texts, ox::IPSocket* socket);

// The empty text for no member, the local path as held, or the IP socket
// (port 0 too). Throws the system error EINVAL for an IP member whose address
// is not a valid IP address.
cf_lex_texts_t cf_to_lex(const ox::AnySocket& socket);
// "/" and at least one more character is a local path; else an IP socket whose
// address is kept as written and whose port may be 0.
void cf_from_lex(const cf_lex_texts_t& texts, ox::AnySocket* socket);
