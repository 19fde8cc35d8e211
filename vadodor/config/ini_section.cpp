/*
 * A section header. One read from a file writes back its raw bytes; one created by an edit renders
 * as `[name]`. The dotted name can be split into its parts.
 */
#include "vadodor/config/ini_section.h"

#include <utility>

cf_ini_section_t::cf_ini_section_t(const char* first, const char* last, std::string name)
    : text_(first, last)
    , name_(std::move(name))
{
}

cf_ini_section_t::cf_ini_section_t(std::string name)
    : name_(std::move(name))
{
}

std::ostream& cf_ini_section_t::write(std::ostream& out) const
{
    if (!text_.empty())
        return out << text_;
    return out << '[' << name_ << "]\n";
}

void cf_ini_section_t::ensure_newline()
{
    cf_ini_end_line(text_);
}

std::vector<std::string> cf_ini_section_t::path() const
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        const auto dot = name_.find('.', begin);
        // When no dot is left, dot is npos, so dot - begin is huge and substr takes the rest:
        // "A.B" gives A and then B, and an empty name gives one empty part.
        parts.push_back(name_.substr(begin, dot - begin));
        if (dot == std::string::npos)
            return parts;
        begin = dot + 1;
    }
}
