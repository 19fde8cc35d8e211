// A storm of bad and odd frames against the real orvex-vadodor, on its public
// and its admin socket at once, while the stand-in runs as scan engine and file
// checker. Afterwards the daemon must answer as before, hold the descriptors
// and about the memory it held before, and still have the same components.
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "frame_storm.h"
#include "linux_gui_config.pb.h"
#include "ipc_test_client.h"
#include "live_daemon.h"
#include "vadodor/admin_connection.h"
#include "vadodor/public_connection.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"
#include "next_message.h"

namespace {

using namespace std::chrono_literals;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;
using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

// Fixed, so that a failing storm can be run again frame for frame.
constexpr std::uint32_t storm_seed = 20261213;

// Growth of the daemon's resident memory that a storm may leave. The allocator
// keeps freed memory for reuse (glibc's thresholds follow the largest freed
// block, here the admin socket's 1 MiB frames): 7 to 9 MiB after a first
// storm, plain or sanitized, so the bound holds for a second storm like it,
// which that memory serves: 1 to 4 MiB more. A leak of 800 bytes per frame
// that reaches the parser (some 12,000 in a storm) or 600 per connection
// (17,000) fails it.
constexpr long growth_bound_kib = 8192;

// Sends `request` on a fresh connection to `path` and returns the first reply,
// which must come within `limit`.
template <typename Reply>
Reply ask(const std::string& path, const google::protobuf::Message& request, std::chrono::seconds limit = 5s)
{
    ipc_test_client_t client(path);
    client.send(request);
    std::optional<Reply> reply = next_message<Reply>(client, limit);
    EXPECT_TRUE(reply) << "no answer to " << request.ShortDebugString() << " in " << limit.count() << " s";
    return reply.value_or(Reply());
}

public_in public_request(public_in::MessageTag tag)
{
    public_in request;
    request.set_tag(tag);
    return request;
}

// The daemon's own configuration: the request that every client makes first.
public_in get_config_request()
{
    public_in request = public_request(public_in::GET_CONFIG_REQUEST);
    request.set_app(ox::APP_VADODOR);
    return request;
}

class frame_storm_test : public ::testing::Test {
protected:
    ~frame_storm_test() override
    {
        // The daemon's last lines; those before are mostly one per bad frame.
        const std::string log = daemon_.log();
        if (HasFailure())
            std::cerr << log.substr(log.size() - std::min<std::size_t>(log.size(), 20000)) << "\n";
    }

    // Starts the scan engine and root's file checker through the public socket;
    // returns their pids.
    std::vector<pid_t> start_components()
    {
        public_out se = ask<public_out>(daemon_.public_socket(), public_request(public_in::GET_SE_REQUEST), 30s);
        public_in fcheck = public_request(public_in::GET_FCHECK_REQUEST);
        fcheck.set_uid(0);
        public_out checker = ask<public_out>(daemon_.public_socket(), fcheck, 30s);
        EXPECT_FALSE(se.has_error() || checker.has_error()) << daemon_.log();
        return {daemon_.launch_pid("ScanEngine", 1), daemon_.launch_pid("FileCheck", 1)};
    }

    // The components of `pids` run as launched, none was launched again, and
    // the scan engine is handed out as before.
    void expect_components_undisturbed(const std::vector<pid_t>& pids)
    {
        for (pid_t pid : pids)
            EXPECT_FALSE(has_ended(pid)) << pid;
        EXPECT_EQ(daemon_.count(" started with pid="), pids.size());
        EXPECT_FALSE(ask<public_out>(daemon_.public_socket(), public_request(public_in::GET_SE_REQUEST)).has_error());
    }

    // Both sockets answer a request of the kind their clients make.
    void expect_answers()
    {
        public_out config = ask<public_out>(daemon_.public_socket(), get_config_request());
        EXPECT_EQ(config.tag(), public_out::GET_CONFIG_RESPONSE);
        EXPECT_FALSE(config.has_error()) << config.error().ShortDebugString();
        admin_in get_section;
        get_section.set_tag(admin_in::GET_INI_SECTION_REQUEST);
        get_section.set_section("Root");
        admin_out section = ask<admin_out>(daemon_.admin_socket(), get_section);
        EXPECT_EQ(section.tag(), admin_out::GET_INI_SECTION_RESPONSE);
        EXPECT_NE(section.ini_data().find("LogLevel"), std::string::npos) << section.ShortDebugString();
    }

    // Storms both sockets at once with `frames` frames each, holding
    // `half_open` connections on each; `probe` runs again and again beside.
    void storm(int frames, int half_open, const std::function<void()>& probe = [] {})
    {
        frame_storm_t::options_t options;
        options.frames = frames;
        options.half_open = half_open;
        // A 64 MiB frame takes the daemon a second or more to read and parse:
        // one or two of them on the public socket, fifty of the admin's 1 MiB.
        storm_frames_t public_frames(public_in::default_instance(), cf_public_connection_t::max_message_size,
                                     0.0001, storm_seed);
        storm_frames_t admin_frames(admin_in::default_instance(), cf_admin_connection_t::max_message_size, 0.005,
                                    storm_seed + 1);
        frame_storm_t on_public(daemon_.public_socket(), public_frames, storm_seed + 2, options);
        frame_storm_t on_admin(daemon_.admin_socket(), admin_frames, storm_seed + 3, options);
        on_public.open_half_open();
        on_admin.open_half_open();
        frame_storm_t::report_t public_report, admin_report;
        std::atomic<int> running = 2;
        std::thread public_thread([&] {
            public_report = on_public.run();
            --running;
        });
        std::thread admin_thread([&] {
            admin_report = on_admin.run();
            --running;
        });
        while (running > 0) {
            probe();
            std::this_thread::sleep_for(100ms);
        }
        public_thread.join();
        admin_thread.join();
        on_public.close_all();
        on_admin.close_all();
        for (const auto* report : {&public_report, &admin_report}) {
            for (const std::string& fault : report->faults)
                ADD_FAILURE() << fault;
            EXPECT_EQ(report->total_sent() + report->cut, frames);
        }
        std::cout << "public: " << public_report.summary() << "\nadmin: " << admin_report.summary() << std::endl;
    }

    live_daemon_t daemon_ {{{"ScanEngine", ""}, {"FileCheck", ""}}, "config;info"};
};

TEST_F(frame_storm_test, the_daemon_survives_ten_thousand_bad_frames_on_each_socket)
{
    SCOPED_TRACE("storm seed " + std::to_string(storm_seed));
    const std::vector<pid_t> components = start_components();

    // A short storm first, so that what the daemon allocates once (the
    // parser's tables, the log's buffers) is in the baseline.
    storm(300, 0);
    const std::size_t descriptors = daemon_.settled_descriptors();
    const long resident = daemon_.resident_kib();

    // The daemon keeps answering while the storm and the half-open
    // connections go on, if slowly while it reads a 64 MiB frame on a busy
    // machine.
    std::chrono::steady_clock::duration slowest {};
    storm(10000, 100, [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ask<public_out>(daemon_.public_socket(), get_config_request(), 30s).has_error());
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    });
    std::cout << "slowest answer during the storm: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms" << std::endl;
    expect_answers();
    EXPECT_EQ(daemon_.settled_descriptors(), descriptors);
    const long after_first = daemon_.resident_kib();

    // The same storm again: what the allocator kept of the first serves it,
    // while what the daemon held per frame or per connection would grow it
    // as much again.
    storm(10000, 100);
    expect_answers();
    EXPECT_EQ(daemon_.settled_descriptors(), descriptors);
    const long grown = daemon_.resident_kib() - after_first;
    std::cout << "resident memory " << resident << " KiB before, " << after_first
              << " KiB after the first storm, grown by " << grown << " KiB in the second" << std::endl;
    EXPECT_LE(grown, growth_bound_kib);
    expect_components_undisturbed(components);
    EXPECT_EQ(daemon_.stop(), 0);
}

// A client that sends request after request and never reads the answers.
// The daemon stops reading its requests while its answers wait, instead of
// holding every answer until the client goes.
TEST_F(frame_storm_test, a_client_that_never_reads_its_answers_does_not_grow_the_daemon)
{
    expect_answers();
    const long resident = daemon_.resident_kib();

    // A few bytes asking for the active option tree, several KiB of answer.
    public_in request = public_request(public_in::GET_LEXMAP_REQUEST);
    request.set_active(true);
    const std::string payload = request.SerializeAsString();
    std::string frames;
    for (int i = 0; i < 20000; ++i)
        frames += ipc_test_client_t::length_prefix(payload.size()) + payload;
    storm_connection_t deaf(daemon_.public_socket());
    deaf.write(frames, 2s, storm_connection_t::answers_t::leave);
    // Unbounded, the answers take about 10 MiB a second.
    long most = resident;
    for (int i = 0; i < 30 && most - resident <= growth_bound_kib; ++i) {
        std::this_thread::sleep_for(100ms);
        most = std::max(most, daemon_.resident_kib());
    }
    EXPECT_LE(most - resident, growth_bound_kib) << "resident memory " << resident << " KiB before";
    // Meanwhile every other client is served.
    expect_answers();
}

// A client that subscribes to the option trees and never reads, while
// another changes a setting that needs no token again and again: what waits
// for the subscriber is bounded, and past the bound it is closed with a
// Warning, while the daemon and every other client go on.
TEST_F(frame_storm_test, a_subscriber_that_never_reads_is_closed_past_the_bound)
{
    ipc_test_client_t gui(daemon_.public_socket());
    auto change_setting = [&](std::uint32_t value) {
        public_in change = public_request(public_in::SET_CONFIG_REQUEST);
        change.mutable_config()->set_app(ox::APP_LINUX_GUI);
        change.mutable_config()->MutableExtension(ox::linux_gui_config)->set_scan_timeout(value);
        gui.send(change);
        std::optional<public_out> changed = next_message<public_out>(gui);
        ASSERT_TRUE(changed);
        ASSERT_FALSE(changed->has_error()) << changed->error().ShortDebugString();
    };
    // What a change allocates once is in the baseline.
    for (std::uint32_t value = 1; value <= 20; ++value)
        change_setting(value);
    const long resident = daemon_.resident_kib();
    public_in subscribe = public_request(public_in::SUBSCRIBE_TO_LEXMAP);
    subscribe.set_active(true);
    subscribe.set_hardcoded(true);
    subscribe.set_master(true);
    storm_connection_t deaf(daemon_.public_socket());
    const std::string payload = subscribe.SerializeAsString();
    deaf.write(ipc_test_client_t::length_prefix(payload.size()) + payload, 2s, storm_connection_t::answers_t::leave);

    long most = resident;
    const std::string closed = "Public 0x2: Closed: more than 4 MiB of answers and notifications wait unread";
    for (std::uint32_t value = 21; value <= 2000 && daemon_.count(closed) == 0; ++value) {
        change_setting(value);
        most = std::max(most, daemon_.resident_kib());
    }
    EXPECT_EQ(daemon_.count(closed), 1u) << daemon_.log();
    EXPECT_LE(most - resident, growth_bound_kib) << "resident memory " << resident << " KiB before";
    EXPECT_TRUE(wait_until([&] { return !deaf.drain(); }));
    expect_answers();
}

// More clients at once than the daemon has descriptors for: the ones beyond
// wait in the backlog while the daemon retries its accept, and are served once
// the others go; the components run on undisturbed.
TEST_F(frame_storm_test, clients_beyond_the_descriptor_limit_wait_and_are_served_later)
{
    const std::vector<pid_t> components = start_components();
    const std::size_t descriptors = daemon_.settled_descriptors();
    const rlimit few = {descriptors + 16, descriptors + 16};
    ASSERT_EQ(::prlimit(daemon_.pid(), RLIMIT_NOFILE, &few, nullptr), 0) << std::strerror(errno);

    std::vector<std::unique_ptr<storm_connection_t>> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(std::make_unique<storm_connection_t>(daemon_.public_socket()));
    EXPECT_TRUE(daemon_.logged("Public server: accept failed, retrying: Too many open files"));
    ipc_test_client_t waiting(daemon_.public_socket());
    waiting.send(get_config_request());
    held.clear();
    std::optional<public_out> config = next_message<public_out>(waiting);
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->has_error());
    // The retries, ten a second, made one line, and their count, if there
    // were more, one more.
    EXPECT_EQ(daemon_.count("accept failed, retrying"), 1u);
    EXPECT_EQ(daemon_.count("accept failed"),
              1 + daemon_.count("Public server: accept failed: Too many open files (repeated "));

    EXPECT_TRUE(wait_until([&] { return daemon_.descriptors() == descriptors + 1; }))
        << daemon_.descriptors() << " descriptors open, " << descriptors << " before and one client";
    expect_components_undisturbed(components);
}

} // namespace
