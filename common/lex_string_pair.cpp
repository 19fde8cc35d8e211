/*
 * Turns a string pair into braced, quoted text and back; reading walks one cursor token by token
 * and throws at the first mismatch.
 */
#include "common/lex_string_pair.h"

#include "common/lex_cursor.h"
#include "common/lex_quote.h"
#include "pair.pb.h"

cf_lex_texts_t cf_to_lex(const ox::StringPair& pair)
{
    return {"{" + cf_lex_quote(pair.first()) + ", " + cf_lex_quote(pair.second()) + "}"};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::StringPair* pair)
{
    cf_lex_cursor_t cursor(cf_lex_value_text(texts));
    if (!cursor.eat_token('{'))
        cf_throw_invalid_option_value();
    const std::string first = cf_lex_take_unquoted(cursor);
    if (!cursor.eat_token(','))
        cf_throw_invalid_option_value();
    const std::string second = cf_lex_take_unquoted(cursor);
    if (!cursor.eat_token('}') || !cursor.done())
        cf_throw_invalid_option_value();
    // Set only after the whole text has parsed, so a throw leaves the pair untouched.
    pair->set_first(first);
    pair->set_second(second);
}
