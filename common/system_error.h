#pragma once

#include <string>

#include <boost/system/system_error.hpp>

// The failure of a system call: `value` (an errno) in the system category with
// the context, so what() reads "<context>: <system's text>".
boost::system::system_error cf_system_error(int value, const std::string& context);
