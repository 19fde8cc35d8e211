/*
 * Reads and writes a connection match as three comma-separated fields in braces, where "*" leaves
 * a field unset. The writer quotes text fields with cf_lex_quote, and the reader unquotes them
 * with cf_lex_unquote.
 */
#include "common/lex_connection_match.h"

#include "common/lex_cursor.h"
#include "common/lex_quote.h"
#include "connection_match.pb.h"

namespace {

// Blanks, then c, then blanks; EC_INVALID_OPTION_VALUE when c is missing.
void expect_token(cf_lex_cursor_t& cursor, char c)
{
    cursor.skip_blanks();
    if (!cursor.eat(c))
        cf_throw_invalid_option_value();
    cursor.skip_blanks();
}

// A quoted string's inner text, or nothing for "*".
std::optional<std::string> take_text_field(cf_lex_cursor_t& cursor)
{
    if (cursor.eat('*'))
        return std::nullopt;
    const auto quoted = cf_lex_take_quoted(cursor);
    if (!quoted)
        cf_throw_invalid_option_value();
    return cf_lex_unquote(*quoted);
}

// is_set comes from the has_ accessor, so a set but empty string is written quoted, not as "*".
std::string text_field(bool is_set, const std::string& text)
{
    return is_set ? cf_lex_quote(text) : "*";
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::ConnectionMatch& match)
{
    return {"{" + text_field(match.has_exe_path(), match.exe_path()) + ", "
        + text_field(match.has_address(), match.address()) + ", "
        + (match.has_port() ? std::to_string(match.port()) : "*") + "}"};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::ConnectionMatch* match)
{
    cf_lex_cursor_t cursor(cf_lex_value_text(texts));
    expect_token(cursor, '{');
    const auto exe_path = take_text_field(cursor);
    expect_token(cursor, ',');
    const auto address = take_text_field(cursor);
    expect_token(cursor, ',');
    const bool any_port = cursor.eat('*');
    // An empty digit run is kept here and only rejected later by cf_lex_to_port.
    const std::string_view port = any_port ? std::string_view() : cursor.take_digits();
    expect_token(cursor, '}');
    if (!cursor.done())
        cf_throw_invalid_option_value();
    // Fields are set only after the whole text has passed the grammar. A "*" leaves a field as the
    // record already held it, since the record is not cleared, and a bad port throws after both
    // text fields are set.
    if (exe_path)
        match->set_exe_path(*exe_path);
    if (address)
        match->set_address(*address);
    if (!any_port)
        match->set_port(cf_lex_to_port(port));
}
