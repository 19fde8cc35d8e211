/*
 * Converts a local user between a uid and a name in option text. Digit-only text means a uid, so
 * the writer marks a digit-only name with "name:" so that the reader keeps it a name.
 */
#include "common/lex_local_user.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

#include "common/ascii.h"
#include "common/lex_cursor.h"
#include "local_user.pb.h"

namespace {

bool all_of(std::string_view text, bool (*is_member)(char))
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_member);
}

} // namespace

cf_lex_texts_t cf_to_lex(const ox::LocalUser& user)
{
    if (user.has_name())
        return {all_of(user.name(), cf_ascii_is_digit) ? "name:" + user.name() : user.name()};
    if (user.has_uid())
        return {std::to_string(user.uid())};
    return {""};
}

void cf_from_lex(const cf_lex_texts_t& texts, ox::LocalUser* user)
{
    user->Clear();
    const std::string& text = cf_lex_value_text(texts);
    // all_of is false for the empty text, so an empty value goes on to the name check and throws
    // there.
    if (all_of(text, cf_ascii_is_digit)) {
        user->set_uid(boost::lexical_cast<std::int64_t>(text));
        return;
    }
    cf_lex_cursor_t cursor(text);
    if (cursor.eat_word("name:"))
        cursor.skip_blanks();
    const std::string_view name = cursor.rest();
    if (!all_of(name, cf_ascii_is_word))
        cf_throw_invalid_option_value();
    user->set_name(std::string(name));
}
