#include "standin_fcheck.h"

#include <unistd.h>

#include <map>
#include <memory>

#include "standin_fcheck_clients.h"
#include "standin_frame.h"
#include "vadodor_fcheck_ipc.pb.h"

void standin_file_checker(int fd)
{
    std::map<unsigned, std::unique_ptr<standin_fcheck_clients_t>> sockets;
    for (ox::Vadodor2FCheckMessage request; read_frame(fd, request);) {
        if (request.tag() != ox::Vadodor2FCheckMessage::CREATE_SOCKET_REQUEST)
            continue;
        // Short, so that it fits a Unix socket address.
        std::string path = "/tmp/.orvex-fc-" + std::to_string(::getpid()) + "-" + std::to_string(request.uid());
        auto& clients = sockets[request.uid()];
        if (!clients)
            clients = std::make_unique<standin_fcheck_clients_t>(path);
        ox::FCheck2VadodorMessage response;
        response.set_tag(ox::FCheck2VadodorMessage::CREATE_SOCKET_RESPONSE);
        response.set_uid(request.uid());
        response.set_client_socket(path);
        write_frame(fd, response);
    }
}
