#pragma once
// Completions of the requests for a service's socket: a null exception and the
// path on success, the failure and an empty path otherwise. The file checker's
// and the mesh daemon's variants also hand back the user id or the channel
// they were asked for.

#include <exception>
#include <functional>
#include <string>

#include "meshd_channel.pb.h"

using socket_callback_t = std::function<void(const std::exception_ptr&, const std::string&)>;
using uid_socket_callback_t = std::function<void(const std::exception_ptr&, const std::string&, unsigned)>;
using channel_socket_callback_t =
    std::function<void(const std::exception_ptr&, const std::string&, ox::MeshDChannel)>;
