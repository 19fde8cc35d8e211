// Sends one request to the daemon's public or admin socket and prints the
// first message that comes back; request and reply are in protobuf text
// format. Tests run it as another user to see what that user gets.
// Usage: ipc_probe <socket> public|admin <request>
// Exits 0 after printing the reply, 1 when the socket cannot be reached (the
// reason on standard error), 2 on bad usage, 3 when no reply comes in time.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <google/protobuf/text_format.h>

#include "standin_frame.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

// A connected socket whose reads give up after half a minute; -1 on failure.
int connect_to(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return -1;
    timeval limit {30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[2]) != "public" && std::string(argv[2]) != "admin")) {
        std::cerr << "usage: ipc_probe <socket> public|admin <request>\n";
        return 2;
    }
    const bool admin = std::string(argv[2]) == "admin";
    std::unique_ptr<google::protobuf::Message> request, reply;
    if (admin) {
        request = std::make_unique<ox::Admin2VadodorMessage>();
        reply = std::make_unique<ox::Vadodor2AdminMessage>();
    } else {
        request = std::make_unique<ox::Public2VadodorMessage>();
        reply = std::make_unique<ox::Vadodor2PublicMessage>();
    }
    if (!google::protobuf::TextFormat::ParseFromString(argv[3], request.get())) {
        std::cerr << "bad request: " << argv[3] << "\n";
        return 2;
    }
    int fd = connect_to(argv[1]);
    if (fd < 0) {
        std::cerr << "connect: " << std::strerror(errno) << "\n";
        return 1;
    }
    write_frame(fd, *request);
    if (!read_frame(fd, *reply))
        return 3;
    std::string text;
    google::protobuf::TextFormat::PrintToString(*reply, &text);
    std::cout << text;
    return 0;
}
