#include "fake_suite.h"

#include <unistd.h>

#include "standin_frame.h"

fake_suite_t::fake_suite_t(const std::string& dir)
    : public_path(dir + "/public"), fcheck_path(dir + "/fcheck"), fcheck(fcheck_path), reply_uid(::getuid()),
      daemon_(std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_daemon(fd); }))
{
}

std::vector<ox::Public2VadodorMessage> fake_suite_t::daemon_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return daemon_requests_;
}

void fake_suite_t::serve_daemon(int fd)
{
    for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            daemon_requests_.push_back(request);
        }
        if (request.tag() != ox::Public2VadodorMessage::GET_FCHECK_REQUEST || withhold_fcheck)
            continue;
        ox::Vadodor2PublicMessage reply;
        reply.set_tag(ox::Vadodor2PublicMessage::GET_FCHECK_RESPONSE);
        reply.set_socket_path(fcheck_path);
        reply.set_uid(reply_uid);
        write_frame(fd, reply);
    }
}
