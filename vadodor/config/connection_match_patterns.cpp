/*
 * Turns firewall connection-match entries into pairs of regular expressions, one matching the
 * process path and one matching the target. Literal parts are escaped with cf_regex_escape.
 */
#include "vadodor/config/connection_match_patterns.h"

#include <string_view>

#include "connection_match.pb.h"
#include "list.pb.h"
#include "pair.pb.h"

namespace {

const std::string any = ".*";
// An optional scheme ending in "://" followed by an optional prefix of subdomains ending in a dot.
const std::string scheme_and_subdomains = R"((?:.*\://)?(?:.*\.)?)";
const std::string below = "(?:/.*)?";

std::string target_pattern(const ox::ConnectionMatch& entry)
{
    // For address "host.local" and port 443 the result is the scheme and subdomain prefix, then
    // "host\.local\:443(?:/.*)?".
    const std::string port = std::to_string(entry.port());
    if (entry.has_address() && entry.has_port())
        return scheme_and_subdomains + cf_regex_escape(entry.address()) + R"(\:)" + port + below;
    if (entry.has_address())
        return scheme_and_subdomains + cf_regex_escape(entry.address()) + R"((?:\:\d+)?)" + below;
    if (entry.has_port())
        return R"(.*\:)" + port + below;
    return any;
}

} // namespace

std::string cf_regex_escape(const std::string& text)
{
    // Neither '-' nor '/' is in the set, so both pass through unchanged.
    constexpr std::string_view special = "$()*+.?[\\]^{|}";
    std::string escaped;
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void cf_connection_match_patterns(const ox::ConnectionMatchList& entries,
                                  ox::StringPairList& patterns)
{
    for (const ox::ConnectionMatch& entry : entries.item()) {
        ox::StringPair& pair = *patterns.add_item();
        pair.set_first(entry.has_exe_path() ? cf_regex_escape(entry.exe_path()) + below : any);
        pair.set_second(target_pattern(entry));
    }
}
