// A local user who floods the public socket with pipelined requests on many
// connections: the daemon serves its peers in turns, one request of each
// user that waits per turn, so root's request waits behind a request of the
// flood, not behind one of every flooding connection. The daemon's
// trace lines show the order in which it served the requests. The flooding
// clients connect as the user nobody, so the test needs root.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "next_message.h"
#include "storm_connection.h"
#include "tests/support/scoped_euid.h"
#include "tests/support/wait_until.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

constexpr uid_t flooding_user = 65534;

std::string frames(public_in::MessageTag tag, int count)
{
    public_in request;
    request.set_tag(tag);
    const std::string payload = request.SerializeAsString();
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += ipc_test_client_t::length_prefix(payload.size()) + payload;
    return bytes;
}

// Where root's second request stood among the flood's answers, as the log
// shows them.
struct served_t {
    // The flood's answers between root's two answers, and those after them.
    std::size_t between_root_s = 0;
    std::size_t after_root_s = 0;
};

// Counts the lines with `flood_answer` between the first two lines with
// `root_answer` and after them; nothing while the log holds fewer than two.
std::optional<served_t> served_around_root(const std::string& log, const std::string& flood_answer,
                                           const std::string& root_answer)
{
    std::istringstream lines(log);
    int root_answers = 0;
    served_t served;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(root_answer) != std::string::npos)
            ++root_answers;
        else if (line.find(flood_answer) != std::string::npos && root_answers > 0)
            ++(root_answers == 1 ? served.between_root_s : served.after_root_s);
    }
    if (root_answers < 2)
        return std::nullopt;
    return served;
}

TEST(served_in_turns_test, one_user_s_many_connections_hold_root_s_next_request_behind_one_of_theirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running clients as another user needs root";
    live_daemon_t daemon({}, "");
    fs::permissions(daemon.path(""), fs::perms::others_exec, fs::perm_options::add);

    // Refused switches, each answered with error 24 and traced: cheap for the
    // daemon, so that what counts is their number, not their cost.
    constexpr int connections = 48;
    std::vector<std::unique_ptr<storm_connection_t>> flood;
    {
        scoped_euid_t nobody(flooding_user);
        for (int i = 0; i < connections; ++i)
            flood.push_back(std::make_unique<storm_connection_t>(daemon.public_socket()));
    }
    // The flood goes on until the log shows it served after root's requests:
    // however fast the daemon is, requests of the flood wait when root's come.
    std::string flood_failure;
    std::jthread flooder([&](std::stop_token stop) {
        const std::string pipeline = frames(public_in::STOP_WARDEN_REQUEST, 50);
        try {
            while (!stop.stop_requested())
                for (const auto& connection : flood)
                    if (connection->write(pipeline, 30s) != storm_connection_t::written_t::whole) {
                        flood_failure = "a connection of the flood took no more requests";
                        return;
                    }
        } catch (const std::exception& error) {
            flood_failure = error.what();
        }
    });

    // Root's two requests arrive together: the second one waits for root's
    // next turn.
    ipc_test_client_t root(daemon.public_socket());
    root.send_raw(frames(public_in::START_WARDEN_REQUEST, 2));
    for (int i = 0; i < 2; ++i) {
        const std::optional<public_out> answer = next_message<public_out>(root, 120s);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->tag(), public_out::START_WARDEN_RESPONSE) << i;
    }

    std::optional<served_t> served;
    ASSERT_TRUE(wait_until(
        [&] {
            served = served_around_root(daemon.log(), "<-- STOP_WARDEN_RESPONSE", "<-- START_WARDEN_RESPONSE");
            return served && served->after_root_s >= connections;
        },
        120s))
        << "root's answers, or the flood's after them, are not in the log";
    flooder.request_stop();
    flooder.join();
    EXPECT_EQ(flood_failure, "");
    std::cout << "the flood's answers between root's: " << served->between_root_s
              << ", after them: " << served->after_root_s << std::endl;
    // Served connection by connection, root's second request waits behind
    // one request of every flooding connection.
    EXPECT_LE(served->between_root_s, 4u);
    flood.clear();
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
