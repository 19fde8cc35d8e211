/*
 * Stores a comment run as text and writes it back verbatim; ensure_newline lets an edit end its
 * last line through cf_ini_end_line.
 */
#include "vadodor/config/ini_comment.h"

#include <utility>

cf_ini_comment_t::cf_ini_comment_t(const char* first, const char* last)
    : text_(first, last)
{
}

cf_ini_comment_t::cf_ini_comment_t(std::string text)
    : text_(std::move(text))
{
}

std::ostream& cf_ini_comment_t::write(std::ostream& out) const
{
    return out << text_;
}

void cf_ini_comment_t::ensure_newline()
{
    cf_ini_end_line(text_);
}
