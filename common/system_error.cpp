/*
 * Wraps an errno value and its context in a Boost system_error.
 */
#include "common/system_error.h"

boost::system::system_error cf_system_error(int value, const std::string& context)
{
    return {boost::system::error_code(value, boost::system::system_category()), context};
}
