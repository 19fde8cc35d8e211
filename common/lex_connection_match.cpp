#include "common/lex_connection_match.h"

#include "common/lex_cursor.h"
#include "common/lex_quote.h"
#include "connection_match.pb.h"

namespace {

// A quoted string's inner text, or nothing for "*".
std::optional<std::string> take_text_field(cf_lex_cursor_t& cursor)
{
    if (cursor.eat('*'))
        return std::nullopt;
    return cf_lex_take_unquoted(cursor);
}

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
    if (!cursor.eat_token('{'))
        cf_throw_invalid_option_value();
    const auto exe_path = take_text_field(cursor);
    if (!cursor.eat_token(','))
        cf_throw_invalid_option_value();
    const auto address = take_text_field(cursor);
    if (!cursor.eat_token(','))
        cf_throw_invalid_option_value();
    const bool any_port = cursor.eat('*');
    const std::string_view port = any_port ? std::string_view() : cursor.take_digits();
    if (!cursor.eat_token('}') || !cursor.done())
        cf_throw_invalid_option_value();
    if (exe_path)
        match->set_exe_path(*exe_path);
    if (address)
        match->set_address(*address);
    if (!any_port)
        match->set_port(cf_lex_to_port(port));
}
