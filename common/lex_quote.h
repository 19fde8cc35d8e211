#pragma once
// Quoted strings of option texts: a double quote or an apostrophe, items that
// are one character other than that quote, CR and LF, or the quote doubled,
// and the same quote again. The other kind of quote stands for itself.

#include <optional>
#include <string>
#include <string_view>

class cf_lex_cursor_t;

// The text in double quotes with every double quote doubled. CR and LF are
// not touched (a reader refuses them).
std::string cf_lex_quote(std::string_view text);

// The inner text of a quoted string as cf_lex_take_quoted matches it: the
// outer quotes dropped and each doubled quote of their kind made single.
std::string cf_lex_unquote(std::string_view quoted);

// Consumes the quoted string at the cursor and returns it with its quotes;
// nothing (and nothing consumed) when there is none.
std::optional<std::string_view> cf_lex_take_quoted(cf_lex_cursor_t& cursor);
