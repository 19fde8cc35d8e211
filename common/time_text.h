#pragma once

#include <cstdint>
#include <string>

// A time in seconds since the epoch as both programs print it: local time in the
// layout 2019-Mar-27 23:30:05 (month name from the process locale). A time that
// local time cannot show (before 1970 once read as a signed time) is written
// in UTC followed by " UTC"; one that not even UTC can show, as its number.
std::string cf_time_text(std::uint64_t seconds);
