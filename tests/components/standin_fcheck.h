#pragma once

#include <map>
#include <memory>

#include "standin_fcheck_clients.h"

// The stand-in as file checker: a client socket of its own per user id, made
// on the daemon's CREATE_SOCKET_REQUEST and served until the process ends.
class standin_fcheck_sockets_t {
public:
    // Answers the daemon's request for `uid` on the link `fd`, making the
    // user's socket first when there is none yet.
    void answer(int fd, unsigned uid);

private:
    std::map<unsigned, std::unique_ptr<standin_fcheck_clients_t>> sockets_;
};
