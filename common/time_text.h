#pragma once

#include <cstdint>
#include <string>

// A time in seconds since the epoch as both programs print it: local time in the
// layout 2019-Mar-27 23:30:05 (month name from the process locale). A time that
// local time cannot show (before 1970 once read as a signed time) is written
// in UTC followed by " UTC"; one that not even UTC can show, as its number.
std::string cf_time_text(std::uint64_t seconds);

// The same local time text, for a command whose Part allows no fallback.
// Throws std::out_of_range "Cannot convert dates prior to Jan 1, 1970" for a
// time before 1970 (read as a signed time) and std::runtime_error "could not
// convert calendar time to local time" for one that the C library cannot convert.
std::string cf_local_time_text(std::uint64_t seconds);
