/*
 * Divides by the base until the value is no longer above it and appends the unit's suffix. 12345
 * becomes 12.345 at unit 1, so "12.3K". 5 becomes "5.00". 1000 stays "1000.0" because the test is
 * strictly greater.
 */
#include "ctl/humanize.h"

#include <cstdio>
#include <stdexcept>

namespace {

std::string humanize(double x, double base)
{
    int unit = 0;
    while (x > base) {
        x = x / base;
        // A seventh division would need a unit past "E", so it throws.
        if (unit == 6)
            throw std::overflow_error("Number is too big to humanize");
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, x < 10 ? "%.2f%s" : "%.1f%s", x, oc_unit_suffix(unit));
    return text;
}

} // namespace

const char* oc_unit_suffix(int unit)
{
    static const char* const suffixes[] = {"", "K", "M", "G", "T", "P", "E"};
    return unit >= 0 && unit <= 6 ? suffixes[unit] : "";
}

std::string oc_humanize(double x)
{
    return humanize(x, 1000);
}

std::string oc_humanize_1024(double x)
{
    return humanize(x, 1024);
}
