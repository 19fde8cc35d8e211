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

// Of each pair of root's answers, as the log shows them, the number of the
// flood's answers between the two; nothing for a pair the log does not hold whole.
std::vector<std::size_t> flood_between_root_s(const std::string& log, const std::string& flood_answer,
                                              const std::string& root_answer)
{
    std::istringstream lines(log);
    std::size_t root_answers = 0;
    std::vector<std::size_t> between;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(root_answer) != std::string::npos) {
            if (++root_answers % 2 == 1)
                between.push_back(0);
        } else if (line.find(flood_answer) != std::string::npos && root_answers % 2 == 1) {
            ++between.back();
        }
    }
    if (root_answers % 2 == 1)
        between.pop_back();
    return between;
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
    // The flood goes on until root's last request has been served.
    std::string flood_failure;
    std::jthread flooder([&](std::stop_token stop) {
        const std::string pipeline = frames(public_in::STOP_WARDEN_REQUEST, 50);
        try {
            while (!stop.stop_requested())
                // Answers are read as they come, so that no connection's
                // requests wait for its answers to go out.
                for (const auto& connection : flood)
                    if (connection->write(pipeline, 30s) != storm_connection_t::written_t::whole
                        || !connection->drain()) {
                        flood_failure = "a connection of the flood took no more requests";
                        return;
                    }
        } catch (const std::exception& error) {
            flood_failure = error.what();
        }
    });

    // Root's requests come in pairs, each pair at once: the second one waits
    // for root's next turn, and a request of the flood that waits then is
    // served before it. A round in which none waited (the flood's writer held
    // back by the machine) shows nothing, and another one follows.
    constexpr std::size_t most_rounds = 10;
    ipc_test_client_t root(daemon.public_socket());
    std::vector<std::size_t> between;
    while (between.size() < most_rounds && (between.empty() || between.back() == 0)) {
        root.send_raw(frames(public_in::START_WARDEN_REQUEST, 2));
        for (int i = 0; i < 2; ++i) {
            const std::optional<public_out> answer = next_message<public_out>(root, 120s);
            ASSERT_TRUE(answer) << i;
            EXPECT_EQ(answer->tag(), public_out::START_WARDEN_RESPONSE) << i;
        }
        const std::size_t round = between.size();
        ASSERT_TRUE(wait_until(
            [&] {
                between = flood_between_root_s(daemon.log(), "<-- STOP_WARDEN_RESPONSE", "<-- START_WARDEN_RESPONSE");
                return between.size() > round;
            },
            120s))
            << "root's answers are not in the log";
    }
    flooder.request_stop();
    flooder.join();
    EXPECT_EQ(flood_failure, "");
    std::cout << "the flood's answers between root's, round by round: " << testing::PrintToString(between)
              << std::endl;
    // Served connection by connection, root's second request waits behind
    // one request of every flooding connection; served pipeline by
    // pipeline, behind none, however many wait.
    for (const std::size_t flood_answers : between)
        EXPECT_LE(flood_answers, 4u);
    EXPECT_GE(between.back(), 1u) << "in no round did a request of the flood wait for its turn with root's";
    flood.clear();
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
