/*
 * Each token adds its bytes at once, and its deleter subtracts them from the shared total.
 */
#include "ctl/held_tally.h"

std::shared_ptr<const void> oc_held_tally_t::hold(std::size_t bytes)
{
    *bytes_ += bytes;
    return std::shared_ptr<const void>(nullptr, [bytes, total = bytes_](const void*) { *total -= bytes; });
}
