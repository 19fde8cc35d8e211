#include "tests/support/scoped_euid.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

scoped_euid_t::scoped_euid_t(uid_t uid) : saved_(::geteuid())
{
    if (::seteuid(uid) != 0)
        throw std::system_error(errno, std::system_category(), "seteuid " + std::to_string(uid));
}

scoped_euid_t::~scoped_euid_t()
{
    // Going on as another user would fail the tests after this one for
    // reasons of their own, or pass them untested.
    if (::seteuid(saved_) != 0) {
        std::perror("seteuid back");
        std::abort();
    }
}
