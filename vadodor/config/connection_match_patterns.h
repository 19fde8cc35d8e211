#pragma once
// Connection patterns of the macOS firewall's lists as the regular
// expressions that the component matches processes and targets against.

#include <string>

namespace ox {
class ConnectionMatchList;
class StringPairList;
} // namespace ox

// Appends one pair per entry, in order: the process pattern (the path and
// everything below it, or any process) and the target pattern (optional
// scheme, subdomains, port and path around the escaped address).
void cf_connection_match_patterns(const ox::ConnectionMatchList& entries,
                                  ox::StringPairList& patterns);

// A copy with a backslash before each of $ ( ) * + . ? [ \ ] ^ { | }.
std::string cf_regex_escape(const std::string& text);
