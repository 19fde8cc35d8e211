#include "standin_fcheck.h"

#include <unistd.h>

#include <string>

#include "standin_frame.h"
#include "vadodor_fcheck_ipc.pb.h"

void standin_fcheck_sockets_t::answer(int fd, unsigned uid)
{
    // Short, so that it fits a Unix socket address.
    std::string path = dir + "/.orvex-fc-" + std::to_string(::getpid()) + "-" + std::to_string(uid);
    auto& clients = sockets_[uid];
    if (!clients) {
        clients = std::make_unique<standin_fcheck_clients_t>(path);
        clients->silent = silent;
        clients->unread = unread;
    }
    ox::FCheck2VadodorMessage response;
    response.set_tag(ox::FCheck2VadodorMessage::CREATE_SOCKET_RESPONSE);
    response.set_uid(uid);
    response.set_client_socket(path);
    write_frame(fd, response);
}
