#pragma once
// The login a client of the public socket sends.

#include <unistd.h>

#include <cstdint>
#include <string>

#include "vadodor_public_ipc.pb.h"

inline ox::Public2VadodorMessage login_request(const std::string& user, const std::string& password,
                                               std::int32_t pid = ::getpid(),
                                               ox::Application origin = ox::APP_COMMAND_LINE_TOOL)
{
    ox::Public2VadodorMessage request;
    request.set_tag(ox::Public2VadodorMessage::AUTH_REQUEST);
    ox::AuthOptions& auth = *request.mutable_auth();
    auth.set_origin(origin);
    auth.set_pid(pid);
    auth.set_user(user);
    auth.set_password(password);
    return request;
}
