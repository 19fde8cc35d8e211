#pragma once
// Completions of the requests for a service's socket: a null exception and the
// path on success, the failure and an empty path otherwise. The file checker's
// variant also hands back the user id it was asked for.

#include <exception>
#include <functional>
#include <string>

using socket_callback_t = std::function<void(const std::exception_ptr&, const std::string&)>;
using uid_socket_callback_t = std::function<void(const std::exception_ptr&, const std::string&, unsigned)>;
