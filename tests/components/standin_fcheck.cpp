#include "standin_fcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/error.h"
#include "standin_frame.h"
#include "vadodor_fcheck_ipc.pb.h"

namespace {

// The user's socket is the user's own, as the real checker's is: a client
// that is not root can connect to it, and nobody else but root can.
ox::ErrorCode hand_over(const std::string& path, unsigned uid)
{
    if (::chmod(path.c_str(), 0600) != 0 || ::chown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0)
        return cf_proto_code(boost::system::error_code(errno, boost::system::system_category()));
    return ox::EC_OK;
}

} // namespace

void standin_fcheck_sockets_t::answer(int fd, unsigned uid)
{
    // Short, so that it fits a Unix socket address.
    std::string path = dir + "/.orvex-fc-" + std::to_string(::getpid()) + "-" + std::to_string(uid);
    ox::FCheck2VadodorMessage response;
    response.set_tag(ox::FCheck2VadodorMessage::CREATE_SOCKET_RESPONSE);
    response.set_uid(uid);
    auto& clients = sockets_[uid];
    if (!clients) {
        clients = std::make_unique<standin_fcheck_clients_t>(path, &threats_);
        clients->silent = silent;
        clients->unread = unread;
        clients->delay = delay;
        if (ox::ErrorCode code = hand_over(path, uid); code != ox::EC_OK) {
            clients.reset();
            sockets_.erase(uid);
            response.mutable_error()->set_code(code);
            return write_frame(fd, response);
        }
    }
    response.set_client_socket(path);
    write_frame(fd, response);
}
