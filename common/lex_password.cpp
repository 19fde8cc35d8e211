/*
 * Converts a password record to and from its option text. Writing puts the enum's text first and,
 * for PLAIN and HMAC, the matching credential field in parentheses. Reading first compares the
 * whole text with the NONE word. It then splits a word-character type from the parenthesised rest
 * and picks the field by a case-insensitive type match.
 */
#include "common/lex_password.h"

#include "common/ascii.h"
#include "common/enum_lex.h"
#include "common/lex_cursor.h"
#include "common/lex_quote.h"
#include "password.pb.h"

cf_lex_texts_t cf_to_lex(const ox::Password& password)
{
    const std::string type = cf_enum_lex(password.type());
    switch (password.type()) {
    case ox::Password::PLAIN:
        return {type + "(" + password.password() + ")"};
    case ox::Password::HMAC:
        return {type + "(" + password.secret_key() + ")"};
    case ox::Password::NONE:
        break;
    }
    return {type};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::Password* password)
{
    const std::string& text = cf_lex_value_text(texts);
    const std::string none = cf_enum_lex(ox::Password::NONE);
    // This is checked before the cursor is made, because "None" takes no parentheses and the
    // type-plus-credential parse below would refuse it.
    if (cf_ascii_iequals(text, none)) {
        password->set_type(ox::Password::NONE);
        return;
    }
    cf_lex_cursor_t cursor(text);
    const std::string_view type = cursor.take_while(cf_ascii_is_word);
    const auto credential = cf_lex_parenthesised(cursor.rest());
    if (type.empty() || !credential)
        cf_throw_invalid_option_value();
    if (cf_ascii_iequals(type, cf_enum_lex(ox::Password::PLAIN))) {
        password->set_type(ox::Password::PLAIN);
        password->set_password(std::string(*credential));
    } else if (cf_ascii_iequals(type, cf_enum_lex(ox::Password::HMAC))) {
        password->set_type(ox::Password::HMAC);
        password->set_secret_key(std::string(*credential));
    } else {
        cf_throw_invalid_option_value();
    }
}
