#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "standin_fcheck_clients.h"

// The stand-in as file checker: a client socket of its own per user id, made
// on the daemon's CREATE_SOCKET_REQUEST, owned by that user and served until
// the process ends.
class standin_fcheck_sockets_t {
public:
    // Answers the daemon's request for `uid` on the link `fd`, making the
    // user's socket first when there is none yet.
    void answer(int fd, unsigned uid);

    // Where the sockets made from now on lie: the configured run directory,
    // else the folder of the stand-in's link, which the test removes, since a
    // stand-in killed at the end of its test leaves its sockets behind.
    std::string dir;
    // Sockets made from now on accept scans but never answer them.
    bool silent = false;
    // Sockets made from now on report every file clean without opening it.
    bool unread = false;
    // Sockets made from now on pause this long before each file of a scan.
    std::chrono::milliseconds delay{0};

private:
    // Shared by the sockets of every user, as the real checker's list is.
    standin_threats_t threats_;
    std::map<unsigned, std::unique_ptr<standin_fcheck_clients_t>> sockets_;
};
