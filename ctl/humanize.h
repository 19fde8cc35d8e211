#pragma once
// Short forms of big numbers for the statistics display: 12345 is "12.3K".

#include <string>

// "", "K", "M", "G", "T", "P", "E" for 0 to 6.
const char* oc_unit_suffix(int unit);

// `x` divided by 1000 while it is above 1000, with 2 decimals below 10 and 1
// above, and the unit's letter. Throws std::overflow_error "Number is too big
// to humanize" for a value above 1000 to the power 7.
std::string oc_humanize(double x);
// The same in steps of 1024.
std::string oc_humanize_1024(double x);
