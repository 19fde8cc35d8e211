// A local user who floods the public socket with pipelined requests on many
// connections: the daemon serves its peers in turns, one request of each
// user that waits per turn, so root's request waits behind a request or two
// of the flood, not behind one of every flooding connection. The daemon's
// trace lines show the order in which it served the requests. The flooding
// clients connect as the user nobody, so the test needs root.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "next_message.h"
#include "storm_connection.h"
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

// Where root's request stood among the flood's answers, as the log shows it.
struct served_t {
    // The flood's answers between root's connection's start and root's
    // answer, and those after root's answer.
    std::size_t before_root = 0;
    std::size_t after_root = 0;
};

// Counts the lines with `flood_answer` around root's, which are the lines of
// the connection that logged `root_request`: from its start to `root_answer`.
std::optional<served_t> served_around_root(const std::string& log, const std::string& flood_answer,
                                           const std::string& root_request, const std::string& root_answer)
{
    const std::size_t request_at = log.find(root_request);
    if (request_at == std::string::npos)
        return std::nullopt;
    const std::size_t name_at = log.rfind("Public 0x", request_at);
    const std::string root_name = log.substr(name_at, log.find(": ", name_at) - name_at);
    std::istringstream lines(log);
    enum { before, waiting, answered } phase = before;
    served_t served;
    for (std::string line; std::getline(lines, line);) {
        if (phase == before && line.find(root_name + ": Started") != std::string::npos)
            phase = waiting;
        else if (phase == waiting && line.find(root_name + ": " + root_answer) != std::string::npos)
            phase = answered;
        else if (line.find(flood_answer) != std::string::npos && phase != before)
            ++(phase == waiting ? served.before_root : served.after_root);
    }
    if (phase != answered)
        return std::nullopt;
    return served;
}

TEST(served_in_turns_test, one_user_s_many_connections_hold_root_s_request_behind_a_request_or_two)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running clients as another user needs root";
    live_daemon_t daemon({}, "");
    fs::permissions(daemon.path(""), fs::perms::others_exec, fs::perm_options::add);

    // Refused switches, each answered with error 24 and traced: cheap for the
    // daemon, so that what counts is their number, not their cost.
    constexpr int connections = 48;
    const std::string pipeline = frames(public_in::STOP_WARDEN_REQUEST, 600);
    std::vector<std::unique_ptr<storm_connection_t>> flood;
    for (int i = 0; i < connections; ++i) {
        ASSERT_EQ(::seteuid(flooding_user), 0);
        flood.push_back(std::make_unique<storm_connection_t>(daemon.public_socket()));
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(flood.back()->write(pipeline, 30s, storm_connection_t::answers_t::leave),
                  storm_connection_t::written_t::whole);
    }

    ipc_test_client_t root(daemon.public_socket());
    public_in request;
    request.set_tag(public_in::START_WARDEN_REQUEST);
    root.send(request);
    const std::optional<public_out> answer = next_message<public_out>(root, 120s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag(), public_out::START_WARDEN_RESPONSE);

    const std::string flood_answer = "<-- STOP_WARDEN_RESPONSE";
    std::optional<served_t> served;
    ASSERT_TRUE(wait_until(
        [&] {
            served = served_around_root(daemon.log(), flood_answer, "--> START_WARDEN_REQUEST",
                                        "<-- START_WARDEN_RESPONSE");
            return served && served->after_root >= connections;
        },
        120s))
        << "the flood ended before root's request came, or root's answer is not in the log";
    std::cout << "the flood's answers before root's: " << served->before_root << ", after it: " << served->after_root
              << std::endl;
    // Served connection by connection, root's request waits behind one
    // request of every flooding connection, and more.
    EXPECT_LE(served->before_root, 6u);
    flood.clear();
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
