/*
 * Reads and writes the HTTP proxy option. Reading matches by hand with fallbacks: split_proxy
 * tries a letters-then-"://" scheme, match_after_scheme tries credentials first, and
 * match_endpoint needs host, ':', digits and the end. A failed reading is retried without the
 * earlier part. cf_proxy_escape and cf_proxy_unescape keep ':' and '@' inside credentials from
 * splitting the text.
 */
#include "common/lex_proxy.h"

#include <optional>

#include "common/ascii.h"
#include "common/lex_cursor.h"
#include "proxy.pb.h"

namespace {

struct proxy_text_t {
    std::string_view scheme;
    std::optional<std::pair<std::string_view, std::string_view>> credentials;
    std::string_view host;
    std::string_view port;
};

bool is_credential_char(char c)
{
    return c != ':' && c != '@';
}

bool is_host_char(char c)
{
    return cf_ascii_is_letter(c) || cf_ascii_is_digit(c) || c == '-' || c == '.';
}

// Labels of letters, digits and inner hyphens, joined by single dots, with
// at most one dot after the last.
bool is_host(std::string_view host)
{
    // Drops one trailing dot, so "a.b." is checked as "a.b". An empty host, or a second trailing
    // dot, leaves an empty label and fails.
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    for (;;) {
        const std::string_view label = host.substr(0, host.find('.'));
        if (label.empty() || label.front() == '-' || label.back() == '-')
            return false;
        if (label.size() == host.size())
            return true;
        host.remove_prefix(label.size() + 1);
    }
}

// "user:password@" at the cursor, consumed; nothing (and nothing consumed) else.
std::optional<std::pair<std::string_view, std::string_view>> take_credentials(
    cf_lex_cursor_t& cursor)
{
    // Works on a copy, so a partial match such as "user:" without '@' leaves the caller's cursor
    // where it was.
    cf_lex_cursor_t probe = cursor;
    const std::string_view user = probe.take_while(is_credential_char);
    if (user.empty() || !probe.eat(':'))
        return std::nullopt;
    const std::string_view password = probe.take_while(is_credential_char);
    if (password.empty() || !probe.eat('@'))
        return std::nullopt;
    cursor = probe;
    return std::make_pair(user, password);
}

// host ":" port to the end, after the scheme and credentials.
std::optional<proxy_text_t> match_endpoint(cf_lex_cursor_t cursor, proxy_text_t parts)
{
    // The host run stops at ':' because only letters, digits, '-' and '.' belong to it; any other
    // character there fails the ':' check.
    parts.host = cursor.take_while(is_host_char);
    if (!is_host(parts.host) || !cursor.eat(':'))
        return std::nullopt;
    parts.port = cursor.take_digits();
    if (parts.port.empty() || !cursor.done())
        return std::nullopt;
    return parts;
}

// The parts after an optional scheme; credentials are optional too and, as
// in a backtracking pattern, a reading with them is preferred.
std::optional<proxy_text_t> match_after_scheme(cf_lex_cursor_t cursor, std::string_view scheme)
{
    proxy_text_t parts;
    parts.scheme = scheme;
    cf_lex_cursor_t after_credentials = cursor;
    // Example: "a:b@c:80" gives user a, password b and host c. For "c:80", take_credentials finds
    // no '@', so only the plain reading runs. Credentials that parse before a bad endpoint are
    // dropped, and the text is retried without them.
    if ((parts.credentials = take_credentials(after_credentials))) {
        if (auto found = match_endpoint(after_credentials, parts))
            return found;
        parts.credentials.reset();
    }
    return match_endpoint(cursor, parts);
}

// The parts of the whole text, read with a scheme where one fits.
std::optional<proxy_text_t> split_proxy(std::string_view text)
{
    cf_lex_cursor_t cursor(text);
    const std::string_view scheme = cursor.take_while(cf_ascii_is_letter);
    if (!scheme.empty() && cursor.eat_word("://")) {
        if (auto found = match_after_scheme(cursor, scheme))
            return found;
    }
    return match_after_scheme(cf_lex_cursor_t(text), {});
}

} // namespace

std::string cf_proxy_escape(std::string_view text)
{
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view next = text.substr(i + 1, 2);
        // A '%' is escaped only before "3a" (any case), "25" or "40", the texts that unescape
        // would decode. So "50%" stays as it is and "%40" becomes "%2540".
        if (text[i] == ':')
            escaped += "%3A";
        else if (text[i] == '@')
            escaped += "%40";
        else if (text[i] == '%' && (cf_ascii_iequals(next, "3a") || next == "25" || next == "40"))
            escaped += "%25";
        else
            escaped += text[i];
    }
    return escaped;
}

std::string cf_proxy_unescape(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = text.substr(i, 3);
        // Each match consumes three characters through the skip below, so "%253A" gives "%3A" and
        // is not decoded a second time.
        if (escape == "%25")
            plain += '%';
        else if (cf_ascii_iequals(escape, "%3a"))
            plain += ':';
        else if (escape == "%40")
            plain += '@';
        else {
            plain += text[i];
            continue;
        }
        i += 2;
    }
    return plain;
}

cf_lex_texts_t cf_to_lex(const ox::Proxy& proxy)
{
    // Any other type becomes the empty text, which reading turns back into PROXY_TYPE_NONE.
    if (proxy.type() != ox::Proxy::PROXY_TYPE_HTTP)
        return {""};
    std::string text = "http://";
    if (proxy.has_user() && proxy.has_password())
        text += cf_proxy_escape(proxy.user()) + ":" + cf_proxy_escape(proxy.password()) + "@";
    return {text + proxy.host() + ":" + std::to_string(proxy.port())};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::Proxy* proxy)
{
    // Cleared first so that the credentials of an earlier value do not survive a text without
    // them.
    proxy->Clear();
    const std::string& text = cf_lex_value_text(texts);
    if (text.empty()) {
        proxy->set_type(ox::Proxy::PROXY_TYPE_NONE);
        return;
    }
    const auto parts = split_proxy(text);
    if (!parts || (!parts->scheme.empty() && !cf_ascii_iequals(parts->scheme, "http")))
        cf_throw_invalid_option_value();
    const std::uint16_t port = cf_lex_to_port(parts->port);
    if (port == 0)
        cf_throw_invalid_option_value();
    proxy->set_type(ox::Proxy::PROXY_TYPE_HTTP);
    proxy->set_host(std::string(parts->host));
    proxy->set_port(port);
    if (parts->credentials) {
        proxy->set_user(cf_proxy_unescape(parts->credentials->first));
        proxy->set_password(cf_proxy_unescape(parts->credentials->second));
    }
}
