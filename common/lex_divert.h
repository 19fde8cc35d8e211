#pragma once
// INI text of the firewall's traffic diverts: "Off", "Auto", "Manual (port: N)"
// for outgoing traffic; "Off", "Auto|Proxy (interface: I protected: P,...)" and
// "Manual (port:N mark:M)" for incoming traffic. Keywords match in any case.
// Numbers are decimal: ports 1 to 65535, marks up to 4294967295.

#include "common/lex_convert.h"

namespace ox {
class InputDivert;
class OutputDivert;
} // namespace ox

// One text by type. Never fails.
cf_lex_texts_t cf_to_lex(const ox::OutputDivert& divert);
// Throws EC_INVALID_OPTION_VALUE for another form or a number out of range.
void cf_from_lex(const cf_lex_texts_t& texts, ox::OutputDivert* divert);

// One text by type; AUTO without transparency is written as "Proxy". Never fails.
cf_lex_texts_t cf_to_lex(const ox::InputDivert& divert);
// Throws EC_INVALID_OPTION_VALUE for another form or a number out of range
// (an empty item of the port list included).
void cf_from_lex(const cf_lex_texts_t& texts, ox::InputDivert* divert);
