#include "common/time_text.h"

#include <ctime>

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
    auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (time >= 0 && ::localtime_r(&time, &parts))
        return layout(parts);
    if (::gmtime_r(&time, &parts))
        return layout(parts) + " UTC";
    return std::to_string(seconds);
}
