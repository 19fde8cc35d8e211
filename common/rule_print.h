#pragma once
// Rule sets back to rule text, in the canonical form that the INI file holds:
// keywords in the printer's letter case, one blank around ":" and after ",",
// enumeration items in mixed case, strings in double quotes.

#include <iosfwd>

#include "common/lex_convert.h"

namespace ox {
class RuleSet;
class ProtocolList;
class UrlCategoryList;
class VirusTypeList;
class IPList;
class DNSxLList;
class PathList;
class StringList;
class StringPairList;

// "(", the items joined by ", ", ")"; "()" for an empty list. Declared here so
// that argument-dependent look-up finds them for the list records.
std::ostream& operator<<(std::ostream& out, const ProtocolList& list);
std::ostream& operator<<(std::ostream& out, const UrlCategoryList& list);
std::ostream& operator<<(std::ostream& out, const VirusTypeList& list);
// Networks first, then addresses, whatever order they were written in.
std::ostream& operator<<(std::ostream& out, const IPList& list);
std::ostream& operator<<(std::ostream& out, const DNSxLList& list);
std::ostream& operator<<(std::ostream& out, const PathList& list);
std::ostream& operator<<(std::ostream& out, const StringList& list);
std::ostream& operator<<(std::ostream& out, const StringPairList& list);
} // namespace ox

// One text per rule, in rule order; one empty text for a rule set without
// rules. Never fails for a rule set that the parser produced.
cf_lex_texts_t cf_to_lex(const ox::RuleSet& rules);
