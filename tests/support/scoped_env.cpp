/*
 * Saves any earlier value of one environment variable and removes the variable; the destructor
 * restores the saved value or removes the variable again.
 */
#include "tests/support/scoped_env.h"

#include <stdlib.h>

scoped_env_t::scoped_env_t(const char* name, const std::string& value) : scoped_env_t(name)
{
    ::setenv(name, value.c_str(), 1);
}

scoped_env_t::scoped_env_t(const char* name) : name_(name)
{
    if (const char* old = ::getenv(name))
        old_ = old;
    ::unsetenv(name);
}

scoped_env_t::~scoped_env_t()
{
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}
