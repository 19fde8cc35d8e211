#pragma once
// INI text of the SNMP agent's SNMPv3 credentials: "None", or the protocol and
// the phrase in parentheses ("MD5(phrase)"). The phrase is not escaped.

#include "common/lex_convert.h"

namespace ox {
class SNMPV3Auth;
class SNMPV3Privacy;
} // namespace ox

// "None", "MD5(phrase)" or "SHA(phrase)". Never fails.
cf_lex_texts_t cf_to_lex(const ox::SNMPV3Auth& auth);
// "none", "md5 (phrase)", "SHA(phrase)" in any case with blanks around; the
// phrase runs to the last ")" and is not empty. Throws EC_INVALID_OPTION_VALUE.
void cf_from_lex(const cf_lex_texts_t& texts, ox::SNMPV3Auth* auth);

// "None", "DES(phrase)" or "AES128(phrase)". Never fails.
cf_lex_texts_t cf_to_lex(const ox::SNMPV3Privacy& privacy);
// As for authentication, with the protocols DES and AES128.
void cf_from_lex(const cf_lex_texts_t& texts, ox::SNMPV3Privacy* privacy);
