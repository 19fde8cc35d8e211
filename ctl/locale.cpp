/*
 * Sets the global locale from the environment and converts text between UTF-8 and that locale's
 * encoding. The encoding is read from the boost::locale::info facet of the current global locale,
 * so the conversions assume oc_setup_locale already ran.
 */
#include "ctl/locale.h"

#include <locale>
#include <stdexcept>

#include <boost/locale/encoding.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>

#include "common/log.h"
#include "error.pb.h"

void oc_setup_locale()
{
    try {
        // An empty name asks boost::locale's generator for the environment's locale. A malformed
        // setting surfaces as std::runtime_error.
        std::locale::global(boost::locale::generator()(""));
    } catch (const std::runtime_error&) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, "Invalid locale settings");
        throw ox::EC_UNEXPECTED_ERROR;
    }
}

namespace {

std::string global_charset()
{
    return std::use_facet<boost::locale::info>(std::locale()).encoding();
}

} // namespace

std::string oc_from_utf(std::string_view text)
{
    // Empty text returns at once without looking up the locale's facet.
    if (text.empty())
        return {};
    return boost::locale::conv::from_utf(text.data(), text.data() + text.size(), global_charset(),
                                        boost::locale::conv::skip);
}

std::string oc_to_utf(const std::string& text)
{
    return boost::locale::conv::to_utf<char>(text, global_charset(), boost::locale::conv::skip);
}
