#pragma once
// INI text of string pairs: {"first", "second"}, each member in double quotes
// or apostrophes, with its own kind of quote doubled inside.

#include "common/lex_convert.h"

namespace ox {
class StringPair;
}

// Braces around both members in double quotes, separated by ", ". Never fails.
cf_lex_texts_t cf_to_lex(const ox::StringPair& pair);
// Two quoted members in braces, blanks around every token. Throws
// EC_INVALID_OPTION_VALUE.
void cf_from_lex(const cf_lex_texts_t& texts, ox::StringPair* pair);
