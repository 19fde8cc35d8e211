#pragma once
// INI text of the HTTP proxy: [http://][user:password@]host:port, with ':' and
// '@' of the credentials escaped; the empty text for no proxy.

#include <string>
#include <string_view>

#include "common/lex_convert.h"

namespace ox {
class Proxy;
}

// "http://", the escaped credentials when both are present, host and port;
// the empty text when the type is not HTTP. Never fails.
cf_lex_texts_t cf_to_lex(const ox::Proxy& proxy);
// Clears the record, then reads the proxy. Throws EC_INVALID_OPTION_VALUE for
// another form, another scheme than http or port 0, and
// boost::bad_lexical_cast for a port beyond 65535.
void cf_from_lex(const cf_lex_texts_t& texts, ox::Proxy* proxy);

// A user name or password as the option text holds it: ":" as "%3A", "@" as
// "%40", and "%" as "%25" where it would otherwise read as an escape.
std::string cf_proxy_escape(std::string_view text);
// Back from the option text: "%25", "%3A" (any case) and "%40" are replaced
// once, left to right; any other "%" stays.
std::string cf_proxy_unescape(std::string_view text);
