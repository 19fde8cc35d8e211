// What a client leaves behind when it goes, on a configuration with a large
// keyed list: the requests it sent and closed its connection on are dropped
// unbuilt, whatever they would have cost; what it sent is not kept once it
// has gone, long paths included; and the memory that a large answer took is
// given back once the answer is written, or once it was weighed and refused. The clients connect as the user
// nobody, so the tests need root.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_client.h"
#include "live_daemon.h"
#include "next_message.h"
#include "tests/support/scoped_euid.h"
#include "tests/support/wait_until.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;
using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

constexpr uid_t client_user = 65534;
// What the daemon may hold more than before, of what gone clients sent.
constexpr long held_margin_kib = 8 * 1024;

// LookupD's Ad list of 10,000 tags, four options each: a whole-list answer
// of about 1.6 MB, which takes the daemon many times that to build.
std::string keyed_list()
{
    std::string sections;
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        sections += "\n[LookupD.Ad.T" + n + "]\nHost = dc" + n + ".example.org\nPort = 389\nDn = dc=example,dc=org\n"
                    "User = reader" + n + "\n";
    }
    return sections;
}

// The active tree at `path`, or all three trees there.
public_in lexmap_request(const std::string& path, bool all_trees = false)
{
    public_in request;
    request.set_tag(public_in::GET_LEXMAP_REQUEST);
    request.set_active(true);
    request.set_hardcoded(all_trees);
    request.set_master(all_trees);
    request.set_section(path);
    return request;
}

// The daemon stopped for the scope and let go on at its end, also when an
// assertion leaves it.
class stopped_daemon_t {
public:
    explicit stopped_daemon_t(pid_t pid) : pid_(pid)
    {
        ::kill(pid_, SIGSTOP);
        if (!wait_until([&] { return process_state(pid_) == 'T'; }))
            throw std::runtime_error("the daemon did not stop");
    }
    ~stopped_daemon_t() { ::kill(pid_, SIGCONT); }
    stopped_daemon_t(const stopped_daemon_t&) = delete;
    stopped_daemon_t& operator=(const stopped_daemon_t&) = delete;

private:
    pid_t pid_;
};

class gone_client_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running clients as another user needs root";
        daemon_ = std::make_unique<live_daemon_t>(std::map<std::string, std::string>{}, "", keyed_list());
        fs::permissions(daemon_->path(""), fs::perms::others_exec, fs::perm_options::add);
    }

    std::unique_ptr<ipc_test_client_t> connect_as_user()
    {
        scoped_euid_t as_user(client_user);
        return std::make_unique<ipc_test_client_t>(daemon_->public_socket());
    }

    // Asks on `client` and reads the answer, which must hold no error.
    static void answered(ipc_test_client_t& client, const public_in& request)
    {
        client.send(request);
        const std::optional<public_out> answer = next_message<public_out>(client, 120s);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->tag(), public_out::GET_LEXMAP_RESPONSE);
        ASSERT_FALSE(answer->has_error()) << answer->error().ShortDebugString();
    }

    // How many client connections the daemon has started so far.
    std::size_t started() const { return daemon_->count(": Started"); }

    // Waits until the daemon holds less than a quarter of what it took, at
    // its peak since it was last reset, more than `resident` KiB.
    void expect_given_back(long resident) const
    {
        const long took = daemon_->peak_resident_kib() - resident;
        long grown = 0;
        const bool given_back = wait_until([&] {
            grown = daemon_->resident_kib() - resident;
            return grown < took / 4;
        });
        std::cout << "resident memory " << resident << " KiB before, " << took << " KiB more at the peak, " << grown
                  << " KiB more after" << std::endl;
        EXPECT_TRUE(given_back) << grown << " KiB more than before of " << took << " KiB at the peak";
    }

    std::unique_ptr<live_daemon_t> daemon_;
};

// The clients send their requests and close while the daemon is stopped, so
// that every request still waits when the daemon learns of the close: what
// it then spends is far less than building one of those answers.
TEST_F(gone_client_test, the_requests_a_client_closed_on_are_dropped_unbuilt)
{
    const public_in whole_list = lexmap_request("LookupD.Ad");
    auto reader = connect_as_user();
    // The first answer also weighs the list for the user, once for all.
    answered(*reader, whole_list);
    constexpr int measured = 2;
    const std::chrono::milliseconds before = daemon_->cpu_time();
    for (int i = 0; i < measured; ++i)
        answered(*reader, whole_list);
    const std::chrono::milliseconds whole_answer = (daemon_->cpu_time() - before) / measured;
    reader.reset();

    constexpr int connections = 16;
    const std::string payload = whole_list.SerializeAsString();
    const std::string frame = ipc_test_client_t::length_prefix(payload.size()) + payload;
    std::vector<std::unique_ptr<ipc_test_client_t>> gone;
    const std::size_t started_before = started();
    for (int i = 0; i < connections; ++i)
        gone.push_back(connect_as_user());
    ASSERT_TRUE(wait_until([&] { return started() == started_before + connections; })) << daemon_->log();
    std::chrono::milliseconds spent{};
    {
        stopped_daemon_t stopped(daemon_->pid());
        for (const auto& client : gone)
            client->send_raw(frame + frame);
        gone.clear();
        spent = daemon_->cpu_time();
    }
    daemon_->settled_descriptors();
    spent = daemon_->cpu_time() - spent;
    std::cout << "a whole answer costs the daemon " << whole_answer.count() << " ms; the requests of "
              << connections << " gone clients " << spent.count() << " ms" << std::endl;
    EXPECT_LT(spent, whole_answer);

    // Root's request is served as ever.
    ipc_test_client_t root(daemon_->public_socket());
    answered(root, lexmap_request("Root.LogLevel"));
    EXPECT_EQ(daemon_->stop(), 0);
}

// Requests with paths of 8 MiB, one a connection, each asking for all three
// trees, each path a different one: once the clients have gone, the daemon
// holds next to nothing of what they sent.
TEST_F(gone_client_test, what_a_gone_client_sent_is_not_kept)
{
    answered(*connect_as_user(), lexmap_request("Root.LogLevel", true));
    daemon_->settled_descriptors();
    const long resident = daemon_->resident_kib();

    constexpr int clients = 6;
    for (int i = 0; i < clients; ++i)
        answered(*connect_as_user(), lexmap_request("LookupD." + std::to_string(i) + std::string(8 << 20, 'x'), true));
    daemon_->settled_descriptors();
    // The heap goes back once the daemon has had no large work for a while.
    long grown = 0;
    const bool given_back = wait_until([&] {
        grown = daemon_->resident_kib() - resident;
        return grown < held_margin_kib;
    });
    std::cout << "resident memory " << resident << " KiB before, grown by " << grown << " KiB" << std::endl;
    EXPECT_TRUE(given_back) << grown << " KiB more than before";
    EXPECT_EQ(daemon_->stop(), 0);
}

// One whole-list answer to a client that stays: once it is written, the
// daemon gives back most of what building and writing it took, and keeps no
// more than a quarter of it, however much the allocator took at its peak.
TEST_F(gone_client_test, a_large_answer_s_memory_is_given_back_once_written)
{
    auto client = connect_as_user();
    answered(*client, lexmap_request("Root.LogLevel"));
    const long resident = daemon_->resident_kib();
    daemon_->reset_peak_resident();

    answered(*client, lexmap_request("LookupD.Ad"));
    expect_given_back(resident);
    EXPECT_EQ(daemon_->stop(), 0);
}

// The whole list's three trees, far past the admin link's frame: weighing
// them builds them, and the answer goes as its stand-in. What the weighing
// took goes back all the same, though nothing large was read or written.
TEST_F(gone_client_test, an_answer_weighed_and_refused_as_too_large_gives_its_memory_back)
{
    ipc_test_client_t admin(daemon_->admin_socket());
    admin_in request;
    request.set_tag(admin_in::GET_LEXMAP_REQUEST);
    request.set_active(true);
    request.set_master(true);
    request.set_hardcoded(true);
    request.set_section("Root.LogLevel");
    admin.send(request);
    ASSERT_TRUE(next_message<admin_out>(admin, 120s));
    const long resident = daemon_->resident_kib();
    daemon_->reset_peak_resident();

    request.set_section("LookupD.Ad");
    admin.send(request);
    const std::optional<admin_out> answer = next_message<admin_out>(admin, 120s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tag(), admin_out::GET_LEXMAP_RESPONSE);
    EXPECT_EQ(answer->error().code(), ox::EC_BAD_MESSAGE_SIZE) << answer->error().ShortDebugString();
    expect_given_back(resident);
    EXPECT_EQ(daemon_->stop(), 0);
}

} // namespace
