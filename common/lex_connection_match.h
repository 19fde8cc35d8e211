#pragma once
// INI text of connection matches: {"executable", "address", port}, each field
// a value or "*" for any.

#include "common/lex_convert.h"

namespace ox {
class ConnectionMatch;
}

// Braces around the quoted path, the quoted address and the port, each "*"
// when unset, separated by ", ". Never fails.
cf_lex_texts_t cf_to_lex(const ox::ConnectionMatch& match);
// Two quoted strings or "*" and a port or "*" in braces, blanks around every
// token. Throws EC_INVALID_OPTION_VALUE for another form, and
// boost::bad_lexical_cast for an empty port or one beyond 65535.
void cf_from_lex(const cf_lex_texts_t& texts, ox::ConnectionMatch* match);
