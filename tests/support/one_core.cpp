/*
 * Saves the thread's processor set, then narrows it to the processor the thread is on now; the
 * destructor sets the saved set back.
 */
#include "tests/support/one_core.h"

#include <cerrno>
#include <system_error>

scoped_one_core_t::scoped_one_core_t()
{
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0)
        throw std::system_error(errno, std::system_category(), "sched_getaffinity");
    const int current = ::sched_getcpu();
    if (current < 0)
        throw std::system_error(errno, std::system_category(), "sched_getcpu");
    // A set of exactly one processor, which children forked meanwhile inherit.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(current, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        throw std::system_error(errno, std::system_category(), "sched_setaffinity");
}

scoped_one_core_t::~scoped_one_core_t()
{
    ::sched_setaffinity(0, sizeof saved_, &saved_);
}
