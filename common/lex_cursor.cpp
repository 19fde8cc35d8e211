/*
 * Out-of-line steps of the cursor, each built from at, rest and take_while, so none of them reads
 * past the end.
 */
#include "common/lex_cursor.h"

#include "common/ascii.h"

bool cf_lex_cursor_t::eat(char c)
{
    if (!at(c))
        return false;
    ++pos_;
    return true;
}

bool cf_lex_cursor_t::eat_word(std::string_view word)
{
    // Only a prefix is matched: eat_word("auto") also consumes the start of "autox".
    if (!cf_ascii_iequals(rest().substr(0, word.size()), word))
        return false;
    pos_ += word.size();
    return true;
}

std::string_view cf_lex_cursor_t::take_digits()
{
    return take_while(cf_ascii_is_digit);
}

void cf_lex_cursor_t::skip_blanks()
{
    take_while(cf_ascii_is_blank);
}

bool cf_lex_cursor_t::eat_token(char c)
{
    skip_blanks();
    if (!eat(c))
        return false;
    skip_blanks();
    return true;
}
