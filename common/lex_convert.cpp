/*
 * Shared helpers that every option converter uses to pick its text, raise the invalid-value error
 * and turn digit runs into numbers.
 */
#include "common/lex_convert.h"

#include <boost/lexical_cast.hpp>

#include "common/error.h"

void cf_throw_invalid_option_value()
{
    throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_OPTION_VALUE));
}

const std::string& cf_lex_value_text(const cf_lex_texts_t& texts)
{
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (texts.empty()
        || texts.back().find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        cf_throw_invalid_option_value();
    return texts.back();
}

std::uint64_t cf_lex_to_u64(std::string_view digits)
{
    return boost::lexical_cast<std::uint64_t>(digits.data(), digits.size());
}

std::uint16_t cf_lex_to_port(std::string_view digits)
{
    return boost::lexical_cast<std::uint16_t>(digits.data(), digits.size());
}
