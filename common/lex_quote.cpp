/*
 * Writes and reads quoted option texts. cf_lex_take_quoted finds a quoted string's extent without
 * changing it, and cf_lex_unquote strips the quoting from exactly that extent.
 */
#include "common/lex_quote.h"

#include "common/lex_cursor.h"

std::string cf_lex_quote(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string cf_lex_unquote(std::string_view quoted)
{
    const char quote = quoted.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        // Each character is kept, and the second of a doubled quote is skipped; 'it''s' gives
        // it's.
        text += quoted[i];
        if (quoted[i] == quote && i + 2 < quoted.size() && quoted[i + 1] == quote)
            ++i;
    }
    return text;
}

std::optional<std::string_view> cf_lex_take_quoted(cf_lex_cursor_t& cursor)
{
    cf_lex_cursor_t probe = cursor;
    const std::string_view start = probe.rest();
    const char quote = start.empty() ? '\0' : start.front();
    if (quote != '"' && quote != '\'')
        return std::nullopt;
    probe.eat(quote);
    for (;;) {
        probe.take_while([quote](char c) { return c != quote && c != '\r' && c != '\n'; });
        if (!probe.eat(quote))
            return std::nullopt;
        // A quote right after the closing one makes the two a doubled quote inside the string, so
        // the scan goes on.
        if (!probe.eat(quote))
            break;
    }
    const std::size_t length = probe.position() - cursor.position();
    cursor = probe;
    return start.substr(0, length);
}
