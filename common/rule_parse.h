#pragma once
// Reading rule text into rule sets: the daemon's built-in defaults, the INI
// file's rule-set options and the tool's requests all come through here.

#include <string>

#include "common/lex_convert.h"

namespace ox {
class RuleSet;
} // namespace ox

// Appends the rules of the text in [begin, end) to rules (which is not cleared).
// Throws system_error EC_INVALID_OPTION_VALUE for bad text (`invalid token:`,
// `syntax error:`, or no context when the text ends inside a rule), and EINVAL
// of the system category for a DNS list address that is not dotted IPv4. Rules
// appended before the failure stay.
void cf_rule_parse(char const* begin, char const* end, ox::RuleSet& rules);
void cf_rule_parse(const std::string& text, ox::RuleSet& rules);

// Clears rules, then parses every text in order into it; an empty list gives
// an empty rule set. The first failing text ends the call with its exception.
void cf_from_lex(const cf_lex_texts_t& texts, ox::RuleSet* rules);
