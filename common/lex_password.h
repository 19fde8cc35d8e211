#pragma once
// INI text of passwords: "None", "Plain(password)" or "HMAC(secret key)". The
// credential is not escaped.

#include "common/lex_convert.h"

namespace ox {
class Password;
}

// The type's text, and for PLAIN and HMAC the credential in parentheses. Never fails.
cf_lex_texts_t cf_to_lex(const ox::Password& password);
// "None" alone, or "Plain" or "HMAC" (any case) directly followed by a
// non-empty credential in parentheses that ends the text; no blanks outside.
// Throws EC_INVALID_OPTION_VALUE.
void cf_from_lex(const cf_lex_texts_t& texts, ox::Password* password);
