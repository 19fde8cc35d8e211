#pragma once
// INI text of local user accounts: a numeric uid, a name of word characters,
// or "name:" and a name (for names made only of digits).

#include "common/lex_convert.h"

namespace ox {
class LocalUser;
}

// The name (with "name:" before an all-digit name) when set, else the uid,
// else the empty text. Never fails.
cf_lex_texts_t cf_to_lex(const ox::LocalUser& user);
// Clears the record, then sets the uid from digits or the name. Throws
// EC_INVALID_OPTION_VALUE for another form and boost::bad_lexical_cast for a
// uid beyond 64 bits.
void cf_from_lex(const cf_lex_texts_t& texts, ox::LocalUser* user);
