// A storm of bad and odd frames against the real orvex-vadodor, on its public
// and its admin socket at once, while the stand-in runs as scan engine and file
// checker. Afterwards the daemon must answer as before, hold the descriptors
// and about the memory it held before, and still have the same components.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "daemon_test_util.h"
#include "frame_storm.h"
#include "ipc_test_client.h"
#include "process_probe.h"
#include "vadodor/admin_connection.h"
#include "vadodor/public_connection.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;
using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

// Fixed, so that a failing storm can be run again frame for frame.
constexpr std::uint32_t storm_seed = 20261213;

// Growth of the daemon's resident memory that the storm may leave. The
// allocator keeps freed memory for reuse (glibc's thresholds follow the largest
// freed block, here the admin socket's 1 MiB frames): 3 to 5 MiB after one
// storm, and no more after a second one. A leak of 500 bytes per connection
// (17,000 of them) or per frame (20,000) passes the bound.
constexpr std::size_t growth_bound_kib = 8192;

// AddressSanitizer holds freed memory back on purpose, so that resident memory
// says nothing of leaks there; its leak check at the daemon's exit does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool resident_memory_tells = false;
#elif defined(__has_feature)
constexpr bool resident_memory_tells = !__has_feature(address_sanitizer);
#else
constexpr bool resident_memory_tells = true;
#endif

// Sends `request` on a fresh connection to `path` and returns the first reply,
// which must come within `limit`.
template <typename Reply>
Reply ask(const std::string& path, const google::protobuf::Message& request, std::chrono::seconds limit = 5s)
{
    ipc_test_client_t client(path);
    client.send(request);
    Reply reply;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!client.try_read(reply)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no answer to " << request.ShortDebugString() << " in " << limit.count() << " s";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return reply;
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

// The descriptor count once it holds still for a while (connections that
// just closed on the client's side are closed by the daemon a little later).
std::size_t settled_descriptors(pid_t pid)
{
    std::size_t count = open_descriptors(pid);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        const std::size_t now = open_descriptors(pid);
        if (now == count)
            break;
        count = now;
    }
    return count;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

std::vector<pid_t> sorted_children(pid_t pid)
{
    std::vector<pid_t> children = child_processes(pid);
    std::sort(children.begin(), children.end());
    return children;
}

class frame_storm_test : public ::testing::Test {
protected:
    frame_storm_test()
    {
        const std::string dir = dir_.path().string();
        for (const char* role : {"ScanEngine", "FileCheck"})
            fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        // At Info the daemon logs every launch of a component and every frame
        // that ends a connection, without tracing the rest.
        std::ofstream(ini_) << "[Root]\nLogLevel = Info\nLog = " << log_.string() << "\nPublicSocketPath = "
                            << public_ << "\nAdminSocketPath = " << admin_ << "\nTempDir = " << dir
                            << "\nRunDir = " << dir << "\nVarLibDir = " << dir << "\nCacheDir = " << dir
                            << "\n\n[ScanEngine]\nExePath = " << dir << "/ScanEngine\n\n[FileCheck]\nExePath = "
                            << dir << "/FileCheck\n";
    }

    void start_daemon()
    {
        // The daemon's children inherit the script.
        ::setenv("ORVEX_STANDIN", "config;info", 1);
        daemon_ = std::make_unique<daemon_run_t>(dir_, std::vector<std::string>{"-c", ini_.string()});
        ::unsetenv("ORVEX_STANDIN");
        ASSERT_TRUE(eventually([&] { return fs::exists(public_) && fs::exists(admin_); })) << daemon_->err();
    }

    void start_daemon_with_components()
    {
        ASSERT_NO_FATAL_FAILURE(start_daemon());
        se_path_ = ask<public_out>(public_, public_request(public_in::GET_SE_REQUEST)).socket_path();
        public_in fcheck = public_request(public_in::GET_FCHECK_REQUEST);
        fcheck.set_uid(0);
        ASSERT_FALSE(se_path_.empty() || ask<public_out>(public_, fcheck).socket_path().empty()) << read_file(log_);
    }

    // Both sockets answer a request of the kind their clients make.
    void expect_answers()
    {
        public_out config = ask<public_out>(public_, get_config_request());
        EXPECT_EQ(config.tag(), public_out::GET_CONFIG_RESPONSE);
        EXPECT_FALSE(config.has_error()) << config.error().ShortDebugString();
        admin_in get_section;
        get_section.set_tag(admin_in::GET_INI_SECTION_REQUEST);
        get_section.set_section("Root");
        admin_out section = ask<admin_out>(admin_, get_section);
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
        frame_storm_t on_public(public_, public_frames, storm_seed + 2, options);
        frame_storm_t on_admin(admin_, admin_frames, storm_seed + 3, options);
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

    ~frame_storm_test() override
    {
        // The daemon's last lines; those before are mostly one per bad frame.
        const std::string log = read_file(log_);
        if (HasFailure())
            std::cerr << log.substr(log.size() - std::min<std::size_t>(log.size(), 20000)) << "\n";
    }

    scratch_dir_t dir_;
    fs::path ini_ = dir_.path() / "vadodor.ini";
    fs::path log_ = dir_.path() / "vadodor.log";
    std::string public_ = (dir_.path() / "pub").string();
    std::string admin_ = (dir_.path() / "adm").string();
    std::unique_ptr<daemon_run_t> daemon_;
    std::string se_path_;
};

TEST_F(frame_storm_test, the_daemon_survives_ten_thousand_bad_frames_on_each_socket)
{
    SCOPED_TRACE("storm seed " + std::to_string(storm_seed));
    ASSERT_NO_FATAL_FAILURE(start_daemon_with_components());
    const pid_t pid = daemon_->pid();
    const std::vector<pid_t> components = sorted_children(pid);
    ASSERT_EQ(components.size(), 2u);

    // A short storm first, so that what the daemon allocates once (the
    // parser's tables, the log's buffers) is in the baseline.
    storm(300, 0);
    const std::size_t descriptors = settled_descriptors(pid);
    const std::size_t resident = resident_kib(pid);

    // The daemon keeps answering while the storm and the half-open
    // connections go on, if slowly while it reads a 64 MiB frame on a busy
    // machine.
    std::chrono::steady_clock::duration slowest {};
    storm(10000, 100, [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ask<public_out>(public_, get_config_request(), 30s).has_error());
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    });
    std::cout << "slowest answer during the storm: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms" << std::endl;
    expect_answers();

    EXPECT_TRUE(eventually([&] { return open_descriptors(pid) == descriptors; }))
        << open_descriptors(pid) << " descriptors open after the storm, " << descriptors << " before";
    const std::size_t after = resident_kib(pid);
    const std::size_t grown = after > resident ? after - resident : 0;
    std::cout << "resident memory " << resident << " KiB before, grown by " << grown << " KiB" << std::endl;
    if (resident_memory_tells) {
        EXPECT_LE(grown, growth_bound_kib);
    }

    EXPECT_EQ(sorted_children(pid), components);
    EXPECT_EQ(occurrences(read_file(log_), " started with pid="), 2u);
    public_out se = ask<public_out>(public_, public_request(public_in::GET_SE_REQUEST));
    EXPECT_EQ(se.socket_path(), se_path_);

    ::kill(pid, SIGTERM);
    EXPECT_EQ(daemon_->status(), 0);
    EXPECT_EQ(daemon_->err(), "");
}

// A client that sends request after request and never reads the answers.
// The daemon stops reading its requests while its answers wait, instead of
// holding every answer until the client goes.
TEST_F(frame_storm_test, a_client_that_never_reads_its_answers_does_not_grow_the_daemon)
{
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    const pid_t pid = daemon_->pid();
    expect_answers();
    const std::size_t resident = resident_kib(pid);

    // A few bytes asking for the active option tree, several KiB of answer.
    public_in request = public_request(public_in::GET_LEXMAP_REQUEST);
    request.set_active(true);
    const std::string payload = request.SerializeAsString();
    std::string frames;
    for (int i = 0; i < 20000; ++i)
        frames += ipc_test_client_t::length_prefix(payload.size()) + payload;
    storm_connection_t deaf(public_);
    deaf.write(frames, 2s, storm_connection_t::answers_t::leave);
    // Unbounded, the answers take about 10 MiB a second.
    std::size_t most = resident;
    for (int i = 0; i < 30 && most - resident <= growth_bound_kib; ++i) {
        std::this_thread::sleep_for(100ms);
        most = std::max(most, resident_kib(pid));
    }
    if (resident_memory_tells) {
        EXPECT_LE(most - resident, growth_bound_kib) << "resident memory " << resident << " KiB before";
    }
    // Meanwhile every other client is served.
    expect_answers();
}

// More clients at once than the daemon has descriptors for: the ones beyond
// wait in the backlog while the daemon retries its accept, and are served once
// the others go; the components run on undisturbed.
TEST_F(frame_storm_test, clients_beyond_the_descriptor_limit_wait_and_are_served_later)
{
    ASSERT_NO_FATAL_FAILURE(start_daemon_with_components());
    const pid_t pid = daemon_->pid();
    const std::vector<pid_t> components = sorted_children(pid);
    const std::size_t descriptors = settled_descriptors(pid);
    const rlimit few = {descriptors + 16, descriptors + 16};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &few, nullptr), 0) << std::strerror(errno);

    std::vector<std::unique_ptr<storm_connection_t>> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(std::make_unique<storm_connection_t>(public_));
    EXPECT_TRUE(eventually([&] { return occurrences(read_file(log_), "Public server: accept failed, retrying") > 0; }));
    ipc_test_client_t waiting(public_);
    waiting.send(get_config_request());
    held.clear();
    public_out config;
    bool answered = false;
    EXPECT_TRUE(eventually([&] { return answered = answered || waiting.try_read(config); }));
    EXPECT_FALSE(config.has_error());

    EXPECT_TRUE(eventually([&] { return open_descriptors(pid) == descriptors + 1; }))
        << open_descriptors(pid) << " descriptors open, " << descriptors << " before and one client";
    EXPECT_EQ(sorted_children(pid), components);
}

} // namespace
