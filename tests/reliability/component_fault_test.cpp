// Components that misbehave or die under the real daemon: a flood of standard
// error without line feeds, and SIGKILL in each phase of a component's life
// (before its first message, while callers wait for its socket, during a
// reload, while it stops). The daemon keeps its memory and descriptors,
// relaunches as its policy says, and every caller that waited for a component
// gets an answer.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "tool_process.h"
#include "vadodor_public_ipc.pb.h"
#include "next_message.h"

namespace {

using testing::HasSubstr;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

// A stand-in that serves the daemon normally once past the hold between
// `before` and `after`: the first process to reach it sleeps there until the
// test kills it.
std::string held_script(const std::string& before, const std::string& after)
{
    return before + "once:@DIR@/held;sleep:600000;" + after;
}

const std::string serving = "config;info;hup-reload";

public_in se_request()
{
    public_in request;
    request.set_tag(public_in::GET_SE_REQUEST);
    return request;
}

public_in fcheck_request()
{
    public_in request;
    request.set_tag(public_in::GET_FCHECK_REQUEST);
    request.set_uid(::getuid());
    return request;
}

using callers_t = std::vector<std::unique_ptr<ipc_test_client_t>>;

// Public clients that have each sent `request`.
callers_t callers(const live_daemon_t& daemon, const public_in& request, int count)
{
    callers_t clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<ipc_test_client_t>(daemon.public_socket()));
        clients.back()->send(request);
    }
    return clients;
}

// Every caller is answered with the reply `tag` and the error of a component
// killed by a signal.
void expect_killed_answers(callers_t& clients, public_out::MessageTag tag)
{
    for (auto& client : clients) {
        std::optional<public_out> reply = next_message<public_out>(*client);
        ASSERT_TRUE(reply) << "a waiting caller got no answer";
        EXPECT_EQ(reply->tag(), tag);
        EXPECT_EQ(reply->error().code(), ox::EC_APP_TERMINATED) << reply->ShortDebugString();
    }
    clients.clear();
}

// A new caller gets the service's socket.
void expect_served(const live_daemon_t& daemon, const public_in& request)
{
    ipc_test_client_t client(daemon.public_socket());
    client.send(request);
    std::optional<public_out> reply = next_message<public_out>(client);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_FALSE(reply->has_error()) << reply->ShortDebugString();
    EXPECT_FALSE(reply->socket_path().empty());
}

// The daemon answers a plain request: the configuration of `app`.
void expect_config_answer(const live_daemon_t& daemon, ox::Application app)
{
    ipc_test_client_t client(daemon.public_socket());
    public_in request;
    request.set_tag(public_in::GET_CONFIG_REQUEST);
    request.set_app(app);
    client.send(request);
    std::optional<public_out> reply = next_message<public_out>(client);
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->tag(), public_out::GET_CONFIG_RESPONSE);
    EXPECT_FALSE(reply->has_error()) << reply->ShortDebugString();
}

void kill_component(pid_t pid, int signal = SIGKILL)
{
    ASSERT_GT(pid, 0) << "the component was not launched";
    ASSERT_EQ(::kill(pid, signal), 0);
}

// Kills the process of a held script once it has reached its hold.
void kill_held(const live_daemon_t& daemon, pid_t pid)
{
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(daemon.path("held")); })) << "no process holds";
    kill_component(pid);
}

// "ClamD-123: <-- GET_MY_CONFIG_RESPONSE": the process got its configuration.
std::string configured(const std::string& component, pid_t pid)
{
    return component + "-" + std::to_string(pid) + ": <-- GET_MY_CONFIG_RESPONSE";
}

// Replaces the first line `old_line` of the configuration file.
void replace_line(const std::string& ini, const std::string& old_line, const std::string& new_line)
{
    std::string text = read_file(ini);
    text.replace(text.find(old_line + "\n"), old_line.size(), new_line);
    std::ofstream(ini) << text;
}

// Adds an option line at the top of a section of the configuration file.
void add_option(const std::string& ini, const std::string& section, const std::string& line)
{
    replace_line(ini, "[" + section + "]", "[" + section + "]\n" + line);
}

TEST(component_fault, a_component_flooding_standard_error_without_line_feeds_does_not_grow_the_daemon)
{
    constexpr std::size_t flood = 16 << 20;
    constexpr std::size_t piece_size = 64 << 10;
    constexpr long bound_kib = 8 << 10;
    live_daemon_t daemon({{"ClamD", "Start = Yes\n"}},
                         "config;info;sleep:500;flood:" + std::to_string(flood) + ";say:flood ends");
    const pid_t clamd = daemon.launch_pid("ClamD", 1);
    ASSERT_TRUE(daemon.logged(configured("ClamD", clamd))) << daemon.log();
    const long before = daemon.resident_kib();
    const std::size_t descriptors = daemon.descriptors();

    const std::string relayed = "[CL-" + std::to_string(clamd) + "] ";
    ASSERT_TRUE(daemon.logged(relayed + "flood ends")) << "the flood was not relayed";
    // The flood reached the log in pieces of the relay's limit, none longer.
    const std::string piece = relayed + std::string(piece_size, 'x');
    EXPECT_EQ(daemon.count(piece), flood / piece_size);
    EXPECT_EQ(daemon.count(piece + "x"), 0u);
    EXPECT_LT(daemon.peak_resident_kib() - before, bound_kib)
        << "resident " << before << " KiB before the flood, peak " << daemon.peak_resident_kib() << " KiB";

    // The component goes on undisturbed, and so does the daemon.
    EXPECT_EQ(daemon.count("Monitor: Launch ClamD"), 1u);
    EXPECT_EQ(daemon.descriptors(), descriptors);
    expect_config_answer(daemon, ox::APP_CLAMD);
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(component_fault, a_run_list_component_killed_before_its_first_message_is_relaunched_at_once)
{
    live_daemon_t daemon({{"ClamD", "Start = Yes\n"}}, held_script("", serving));
    const pid_t first = daemon.launch_pid("ClamD", 1);
    // Answered only after the launch has closed the child's ends.
    expect_config_answer(daemon, ox::APP_CLAMD);
    const std::size_t descriptors = daemon.settled_descriptors();
    kill_held(daemon, first);

    const pid_t second = daemon.launch_pid("ClamD", 2);
    ASSERT_GT(second, 0) << daemon.log();
    EXPECT_TRUE(daemon.logged(configured("ClamD", second))) << daemon.log();
    EXPECT_EQ(daemon.count("ClamD-" + std::to_string(first) + ": Terminated 107"), 1u);
    EXPECT_EQ(daemon.count("Monitor: ClamD: Relaunching now"), 1u);
    EXPECT_EQ(daemon.count(configured("ClamD", first)), 0u);
    EXPECT_EQ(daemon.settled_descriptors(), descriptors);
    expect_config_answer(daemon, ox::APP_CLAMD);
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(component_fault, callers_of_a_file_checker_killed_before_its_first_message_are_answered)
{
    live_daemon_t daemon({{"FileCheck", ""}}, held_script("", serving));
    const std::string file = daemon.path("clean.txt");
    std::ofstream(file) << "clean";
    const std::map<std::string, std::string> env = {{"ORV_PUBLIC_SOCKET", daemon.public_socket()}};

    callers_t waiting = callers(daemon, fcheck_request(), 2);
    tool_process_t scan({"scan", file}, env);
    ASSERT_TRUE(wait_until([&] { return daemon.count("--> GET_FCHECK_REQUEST for") == 3; })) << daemon.log();
    kill_held(daemon, daemon.launch_pid("FileCheck", 1));

    expect_killed_answers(waiting, public_out::GET_FCHECK_RESPONSE);
    ASSERT_TRUE(wait_until([&] { return has_ended(scan.pid()); })) << "the scan still waits";
    tool_result_t result = scan.wait();
    EXPECT_EQ(result.status, ox::EC_APP_TERMINATED) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("Process terminated by signal"));

    // The next scan starts a new file checker through the relaunch policy.
    result = run_tool({"scan", file}, env);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(file + " - Ok"));
    EXPECT_EQ(daemon.count("Monitor: Launch FileCheck"), 2u);
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(component_fault, callers_of_a_scan_engine_killed_before_it_reports_are_answered)
{
    live_daemon_t daemon({{"ScanEngine", ""}}, held_script("config;", "info;hup-reload"));
    callers_t waiting = callers(daemon, se_request(), 3);
    const pid_t engine = daemon.launch_pid("ScanEngine", 1);
    ASSERT_TRUE(daemon.logged(configured("ScanEngine", engine))) << daemon.log();
    ASSERT_TRUE(wait_until([&] { return daemon.count("--> GET_SE_REQUEST") == 3; })) << daemon.log();
    kill_held(daemon, engine);

    expect_killed_answers(waiting, public_out::GET_SE_RESPONSE);
    expect_served(daemon, se_request());
    EXPECT_EQ(daemon.count("Monitor: Launch ScanEngine"), 2u);
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(component_fault, components_killed_during_a_reload_are_relaunched_and_their_callers_answered)
{
    live_daemon_t daemon({{"ScanEngine", ""}, {"ClamD", "Start = Yes\n"}}, serving);
    const pid_t clamd = daemon.launch_pid("ClamD", 1);
    ASSERT_TRUE(daemon.logged(configured("ClamD", clamd))) << daemon.log();
    expect_served(daemon, se_request());
    const pid_t engine = daemon.launch_pid("ScanEngine", 1);
    const std::size_t descriptors = daemon.settled_descriptors();

    // Both are held in their reload: stopped before the daemon's SIGHUP
    // reaches them, after a change of both sections.
    kill_component(engine, SIGSTOP);
    kill_component(clamd, SIGSTOP);
    add_option(daemon.ini(), "ScanEngine", "IdleTimeLimit = 10m");
    add_option(daemon.ini(), "ClamD", "ScanTimeout = 1m");
    ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
    ASSERT_TRUE(daemon.logged("ScanEngine-" + std::to_string(engine) + ": SIGHUP sent")) << daemon.log();
    ASSERT_TRUE(daemon.logged("ClamD-" + std::to_string(clamd) + ": SIGHUP sent")) << daemon.log();
    // The engine's configuration is no longer current: these callers wait.
    callers_t waiting = callers(daemon, se_request(), 2);
    ASSERT_TRUE(wait_until([&] { return daemon.count("--> GET_SE_REQUEST") == 3; })) << daemon.log();
    kill_component(engine);
    kill_component(clamd);

    expect_killed_answers(waiting, public_out::GET_SE_RESPONSE);
    const pid_t relaunched = daemon.launch_pid("ClamD", 2);
    ASSERT_GT(relaunched, 0) << daemon.log();
    EXPECT_TRUE(daemon.logged(configured("ClamD", relaunched))) << daemon.log();
    expect_served(daemon, se_request());
    EXPECT_EQ(daemon.count("Monitor: Launch ScanEngine"), 2u);
    EXPECT_EQ(daemon.settled_descriptors(), descriptors);
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(component_fault, callers_of_a_component_killed_while_it_stops_are_answered_by_its_successor)
{
    // The first engine does not stop on SIGTERM; the daemon's 30-second
    // escort would end it, the test's SIGKILL does it sooner.
    live_daemon_t daemon({{"ScanEngine", ""}}, "once:@DIR@/held;ignore-term;" + serving);
    expect_served(daemon, se_request());
    const pid_t engine = daemon.launch_pid("ScanEngine", 1);

    // A new executable for the engine: the running one is stopped.
    std::filesystem::create_directory(daemon.path("new"));
    std::filesystem::create_symlink(ORVEX_STANDIN_EXE, daemon.path("new/ScanEngine"));
    replace_line(daemon.ini(), "ExePath = " + daemon.path("ScanEngine"),
                 "ExePath = " + daemon.path("new/ScanEngine"));
    ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
    ASSERT_TRUE(daemon.logged("ScanEngine-" + std::to_string(engine) + ": SIGTERM sent")) << daemon.log();
    // These callers wait for the stopping engine's successor.
    callers_t waiting = callers(daemon, se_request(), 2);
    ASSERT_TRUE(wait_until([&] { return daemon.count("--> GET_SE_REQUEST") == 3; })) << daemon.log();
    kill_held(daemon, engine);

    for (auto& client : waiting) {
        std::optional<public_out> reply = next_message<public_out>(*client);
        ASSERT_TRUE(reply) << "a waiting caller got no answer";
        EXPECT_FALSE(reply->has_error()) << reply->ShortDebugString();
        EXPECT_FALSE(reply->socket_path().empty());
    }
    EXPECT_EQ(daemon.count("Monitor: Launch ScanEngine \"" + daemon.path("new/ScanEngine")), 1u);
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
