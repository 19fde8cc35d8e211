// Moving the public socket of the real daemon back and forth while clients
// keep connecting to both paths: an accept that completed for the socket
// just closed must not reach the one that replaced it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "next_message.h"
#include "vadodor_admin_ipc.pb.h"
#include "tests/support/wait_until.h"

namespace {

using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

// Connects to the socket at `path` and hangs up at once; a path that nobody
// serves just now is no failure.
void connect_and_hang_up(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

// The lines of the log that are not Debug: the clients make many of those.
std::string lines_above_debug(const std::string& log)
{
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("] Debug: ") == std::string::npos)
            kept += line + "\n";
    return kept;
}

admin_in move_request(const std::string& path)
{
    admin_in request;
    const std::string text = "tag: SET_LEXMAP_REQUEST lexmap { option { key: 'Root' map { option { "
                             "key: 'PublicSocketPath' value { item: '" + path + "' } } } } }";
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &request));
    return request;
}

TEST(socket_move_test, the_public_socket_moves_back_and_forth_while_clients_connect)
{
    live_daemon_t daemon({}, "");
    const std::string paths[] = {daemon.public_socket(), daemon.path("pub2")};
    std::atomic<bool> moving = true;
    std::vector<std::thread> clients;
    for (int n = 0; n < 4; ++n)
        clients.emplace_back([&] {
            for (unsigned i = 0; moving; ++i)
                connect_and_hang_up(paths[i % 2]);
        });

    ipc_test_client_t admin(daemon.admin_socket());
    int moves = 0;
    for (; moves < 200 && !has_ended(daemon.pid()); ++moves) {
        admin.send(move_request(paths[(moves + 1) % 2]));
        std::optional<admin_out> reply = next_message<admin_out>(admin);
        if (!reply) {
            ADD_FAILURE() << "no answer to move " << moves << (admin.closed() ? ", the connection closed" : "");
            break;
        }
        EXPECT_FALSE(reply->has_error()) << reply->ShortDebugString();
    }
    moving = false;
    for (std::thread& client : clients)
        client.join();

    EXPECT_EQ(moves, 200) << lines_above_debug(daemon.log());
    ipc_test_client_t late(paths[moves % 2]);
    EXPECT_TRUE(late.connected());
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
