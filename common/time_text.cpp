/*
 * Formats epoch seconds as local-time text through strftime. cf_time_text falls back to UTC and
 * then to the bare number, while cf_local_time_text throws instead.
 */
#include "common/time_text.h"

#include <ctime>
#include <stdexcept>

namespace {

std::string layout(const std::tm& parts)
{
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%b-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

} // namespace

std::string cf_time_text(std::uint64_t seconds)
{
    // On the usual two's-complement conversion, a value above the time_t maximum turns negative
    // here (2^64-1 becomes -1) and so skips local time.
    auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (time >= 0 && ::localtime_r(&time, &parts))
        return layout(parts);
    if (::gmtime_r(&time, &parts))
        return layout(parts) + " UTC";
    return std::to_string(seconds);
}

std::string cf_local_time_text(std::uint64_t seconds)
{
    auto time = static_cast<std::time_t>(seconds);
    if (time < 0)
        throw std::out_of_range("Cannot convert dates prior to Jan 1, 1970");
    std::tm parts{};
    if (!::localtime_r(&time, &parts))
        throw std::runtime_error("could not convert calendar time to local time");
    return layout(parts);
}
