#include "ctl/test_duration.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

std::chrono::milliseconds oc_test_duration(const char* name, std::chrono::milliseconds standard)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return standard;
    const char* const end = text + std::strlen(text);
    std::chrono::milliseconds::rep millis = 0;
    // Out of range, with a trailing part, or below the floor (a sign included): ignored.
    const auto [stop, error] = std::from_chars(text, end, millis);
    if (error != std::errc() || stop != end || millis < oc_test_duration_floor.count() || millis > standard.count())
        return standard;
    return std::chrono::milliseconds(millis);
}
