// A local user who asks for a large configuration on many connections and
// never reads the answers: what the daemon holds for one user's unread
// answers is bounded over all its connections, whole answers included. An
// answer past the bound is its tag with error 7 and the sizes, logged once
// for the user, and once the user's connections are gone its next answer
// comes whole. An answer that will be refused costs the daemon no build, so
// that asking for it again and again on many connections neither keeps the
// daemon busy nor delays others' answers, and an answer narrowed to one
// option costs what it answers, not the configuration it is taken from. The
// clients connect as the user nobody, so the test needs root.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/lex_map.h"
#include "ipc_test_client.h"
#include "lexmap.pb.h"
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

constexpr uid_t unread_user = 65534;
constexpr long kib_per_mib = 1024;

// A configuration of about 10 MiB: a list of 40,000 long paths.
std::string large_configuration()
{
    std::string section = "\n[LinuxGUI]\n";
    for (int i = 0; i < 40000; ++i)
        section += "ExcludedPath = /" + std::to_string(i) + std::string(240, 'p') + "\n";
    return section;
}

// The three option trees without a section: a request that needs no trust.
public_in whole_configuration_request()
{
    public_in request;
    request.set_tag(public_in::GET_LEXMAP_REQUEST);
    request.set_active(true);
    request.set_hardcoded(true);
    request.set_master(true);
    return request;
}

class unread_answers_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running clients as another user needs root";
        daemon_ = std::make_unique<live_daemon_t>(std::map<std::string, std::string>{}, "", large_configuration());
        fs::permissions(daemon_->path(""), fs::perms::others_exec, fs::perm_options::add);
    }

    // A connection of type `Connection` to the public socket as the user:
    // the daemon takes a peer's credentials as they were when it connected.
    template <typename Connection>
    std::unique_ptr<Connection> connect_as_user()
    {
        scoped_euid_t as_user(unread_user);
        return std::make_unique<Connection>(daemon_->public_socket());
    }

    // The processor time the daemon spends on `work`.
    template <typename Work>
    std::chrono::milliseconds daemon_cpu_of(Work&& work)
    {
        const std::chrono::milliseconds before = daemon_->cpu_time();
        work();
        return daemon_->cpu_time() - before;
    }

    std::unique_ptr<live_daemon_t> daemon_;
};

// `count` copies of the request's frame, written at once.
std::string frames(const public_in& request, int count)
{
    const std::string payload = request.SerializeAsString();
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += ipc_test_client_t::length_prefix(payload.size()) + payload;
    return bytes;
}

TEST_F(unread_answers_test, one_user_s_unread_answers_are_bounded_over_all_its_connections)
{
    const public_in request = whole_configuration_request();
    // What building one answer allocates is in the baseline.
    {
        ipc_test_client_t reader(daemon_->public_socket());
        reader.send(request);
        const std::optional<public_out> whole = next_message<public_out>(reader, 120s);
        ASSERT_TRUE(whole);
        ASSERT_FALSE(whole->has_error()) << whole->error().ShortDebugString();
        ASSERT_GT(whole->ByteSizeLong(), 16u << 20);
    }
    const long resident = daemon_->resident_kib();

    // The user's 64 connections, the most it may hold, each ask once and
    // never read; the last one reads in the end.
    const std::string payload = request.SerializeAsString();
    const std::string frame = ipc_test_client_t::length_prefix(payload.size()) + payload;
    std::vector<std::unique_ptr<storm_connection_t>> deaf;
    for (int i = 0; i < 63; ++i) {
        deaf.push_back(connect_as_user<storm_connection_t>());
        deaf.back()->write(frame, 10s, storm_connection_t::answers_t::leave);
    }
    ASSERT_TRUE(wait_until([&] { return std::ranges::all_of(deaf, [](auto& c) { return c->answered(); }); }, 300s));
    auto last = connect_as_user<ipc_test_client_t>();
    last->send(request);
    const std::optional<public_out> refused = next_message<public_out>(*last, 120s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->tag(), public_out::GET_LEXMAP_RESPONSE);
    EXPECT_EQ(refused->error().code(), ox::EC_BAD_MESSAGE_SIZE);
    EXPECT_THAT(refused->error().what(),
                testing::MatchesRegex("GET_LEXMAP_RESPONSE of [0-9]+ bytes passes the 67108864 bytes that uid 65534 "
                                      "may leave unread, [0-9]+ bytes unread now"));
    EXPECT_FALSE(refused->has_active_map());

    // Unbounded, the daemon holds every answer: more than 1 GiB.
    const long grown = daemon_->resident_kib() - resident;
    std::cout << "resident memory " << resident << " KiB before, grown by " << grown << " KiB" << std::endl;
    EXPECT_LE(grown, (64 + 128) * kib_per_mib) << "KiB before: " << resident;
    EXPECT_EQ(daemon_->count("bytes that uid 65534 may leave unread"), 1u) << daemon_->log();

    // Once they are gone, the user's answers come whole again, to a client
    // that reads them one after another as long as it likes.
    deaf.clear();
    last.reset();
    daemon_->settled_descriptors();
    auto reader = connect_as_user<ipc_test_client_t>();
    for (int i = 0; i < 5; ++i) {
        reader->send(request);
        const std::optional<public_out> answered = next_message<public_out>(*reader, 120s);
        ASSERT_TRUE(answered) << i;
        EXPECT_FALSE(answered->has_error()) << i << ": " << answered->error().ShortDebugString();
        EXPECT_TRUE(answered->has_active_map()) << i;
    }

    EXPECT_EQ(daemon_->stop(), 0);
    EXPECT_EQ(daemon_->count("Public server: uid 65534: answers left unread (repeated "), 1u) << daemon_->log();
}

// A request of `tag` for the component's configuration or its option tree.
public_in gui_request(public_in::MessageTag tag)
{
    public_in request;
    request.set_tag(tag);
    request.set_app(ox::APP_LINUX_GUI);
    request.set_active(true);
    return request;
}

TEST_F(unread_answers_test, an_answer_past_the_bound_costs_no_build_and_delays_no_other_user)
{
    const public_in whole = whole_configuration_request();
    const auto answered_whole = [&](ipc_test_client_t& reader) {
        reader.send(whole);
        const std::optional<public_out> answer = next_message<public_out>(reader, 120s);
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->has_error()) << answer->error().ShortDebugString();
    };
    ipc_test_client_t reader(daemon_->public_socket());
    answered_whole(reader);
    answered_whole(*connect_as_user<ipc_test_client_t>());

    // Configurations of 10 MB left unread take the user so near its bound
    // that the last one no longer fits, nor any other answer of that size.
    std::vector<std::unique_ptr<storm_connection_t>> deaf;
    for (int i = 0; i < 8; ++i) {
        deaf.push_back(connect_as_user<storm_connection_t>());
        deaf.back()->write(frames(gui_request(public_in::GET_CONFIG_REQUEST), 1), 10s,
                           storm_connection_t::answers_t::leave);
    }
    ASSERT_TRUE(wait_until([&] { return std::ranges::all_of(deaf, [](auto& c) { return c->answered(); }); }, 300s));

    // What the daemon spends on one whole answer, its build and its writing,
    // once it knows the sizes of what root and the user may read and its
    // memory has grown to hold the answers left unread.
    answered_whole(reader);
    constexpr int measured = 5;
    const std::chrono::milliseconds whole_answer = daemon_cpu_of([&] {
        for (int i = 0; i < measured; ++i)
            answered_whole(reader);
    }) / measured;
    std::cout << "a whole answer costs the daemon " << whole_answer.count() << " ms" << std::endl;

    // A hundred refused answers cost less than two built: replies, a
    // narrowed tree and notifications alike.
    public_in section = gui_request(public_in::GET_LEXMAP_REQUEST);
    section.set_section("linuxgui.ExcludedPath");
    const struct {
        public_in request;
        public_out::MessageTag answer;
    } refused[] = {
        {whole, public_out::GET_LEXMAP_RESPONSE},
        {section, public_out::GET_LEXMAP_RESPONSE},
        {gui_request(public_in::GET_CONFIG_REQUEST), public_out::GET_CONFIG_RESPONSE},
        {gui_request(public_in::SUBSCRIBE_TO_LEXMAP), public_out::LEXMAP_NOTIFICATION},
        {gui_request(public_in::SUBSCRIBE_TO_CONFIG), public_out::CONFIG_NOTIFICATION},
    };
    constexpr int asked = 100;
    for (const auto& [request, answer_tag] : refused) {
        auto asker = connect_as_user<ipc_test_client_t>();
        const std::chrono::milliseconds refusals = daemon_cpu_of([&] {
            asker->send_raw(frames(request, asked));
            for (int i = 0; i < asked; ++i) {
                const std::optional<public_out> answer = next_message<public_out>(*asker, 120s);
                ASSERT_TRUE(answer) << i;
                ASSERT_EQ(answer->tag(), answer_tag) << i;
                ASSERT_EQ(answer->error().code(), ox::EC_BAD_MESSAGE_SIZE) << i << ": " << answer->ShortDebugString();
            }
        });
        std::cout << asked << " refused " << public_out::MessageTag_Name(answer_tag) << " cost the daemon "
                  << refusals.count() << " ms" << std::endl;
        EXPECT_LT(refusals, 2 * whole_answer) << public_out::MessageTag_Name(answer_tag);
    }

    // The user's other connections ask while root waits for its own whole
    // answer: what the daemon spends meanwhile is little more than what that
    // answer costs by itself.
    std::vector<std::unique_ptr<storm_connection_t>> hostile;
    for (int i = 0; i < 48; ++i) {
        hostile.push_back(connect_as_user<storm_connection_t>());
        hostile.back()->write(frames(whole, 4), 10s, storm_connection_t::answers_t::leave);
    }
    const auto asked_at = std::chrono::steady_clock::now();
    const std::chrono::milliseconds root_wait = daemon_cpu_of([&] {
        reader.send(whole);
        const std::optional<public_out> answer = next_message<public_out>(reader, 300s);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_error()) << answer->error().ShortDebugString();
    });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked_at);
    std::cout << "root's answer took " << waited.count() << " ms, the daemon's processor " << root_wait.count()
              << " ms of it" << std::endl;
    EXPECT_LT(root_wait, 8 * whole_answer);
    hostile.clear();
    deaf.clear();
    EXPECT_EQ(daemon_->stop(), 0);
}

// What the whole tree holds at the option path "section.option": the
// section's entry with that option alone, nothing without the section.
cf_lex_map_t at_option(const cf_lex_map_t& whole, const std::string& section, const std::string& option)
{
    cf_lex_map_t narrowed;
    const cf_lex_value_t* options = whole.find(section);
    if (!options)
        return narrowed;
    cf_lex_map_t& kept = narrowed.get(section).make_map();
    if (const cf_lex_value_t* value = options->map()->find(option))
        kept.append(option, cf_lex_value_t(*value));
    return narrowed;
}

// A hundred trees narrowed to one option, as the tool asks to show or change
// it, or to a name that no section or option has, cost the daemon less than
// one whole tree, for root and for the user alike, even where the option's
// section holds nearly all the configuration; each is what the whole tree
// holds at its path.
TEST_F(unread_answers_test, an_answer_narrowed_to_one_option_costs_less_than_one_whole_answer)
{
    const public_in whole = whole_configuration_request();
    const struct {
        std::string section;
        std::string option;
    } paths[] = {{"Root", "LogLevel"}, {"linuxgui", "scan_timeout"}, {"LinuxGUI", "Nothing"}, {"Nowhere", "LogLevel"}};
    constexpr int asked = 100;
    for (const bool as_user : {false, true}) {
        const std::string peer = as_user ? "the user" : "root";
        auto asker = as_user ? connect_as_user<ipc_test_client_t>()
                             : std::make_unique<ipc_test_client_t>(daemon_->public_socket());
        // The first whole answer also works out the sizes that this peer's
        // trees weigh, once for all later answers.
        asker->send(whole);
        const std::optional<public_out> trees = next_message<public_out>(*asker, 120s);
        ASSERT_TRUE(trees) << peer;
        ASSERT_FALSE(trees->has_error()) << peer << ": " << trees->error().ShortDebugString();
        constexpr int measured = 3;
        const std::chrono::milliseconds whole_answer = daemon_cpu_of([&] {
            for (int i = 0; i < measured; ++i) {
                asker->send(whole);
                ASSERT_TRUE(next_message<public_out>(*asker, 120s)) << peer;
            }
        }) / measured;
        std::cout << "a whole answer to " << peer << " costs the daemon " << whole_answer.count() << " ms" << std::endl;

        for (const auto& [section, option] : paths) {
            public_in narrowed = whole;
            narrowed.set_section(section + "." + option);
            std::optional<public_out> first;
            const std::chrono::milliseconds cost = daemon_cpu_of([&] {
                asker->send_raw(frames(narrowed, asked));
                for (int i = 0; i < asked; ++i) {
                    const std::optional<public_out> answer = next_message<public_out>(*asker, 120s);
                    ASSERT_TRUE(answer) << i;
                    ASSERT_FALSE(answer->has_error()) << i << ": " << answer->error().ShortDebugString();
                    if (!first)
                        first = answer;
                }
            });
            std::cout << asked << " answers for " << narrowed.section() << " to " << peer << " cost the daemon "
                      << cost.count() << " ms" << std::endl;
            EXPECT_LT(cost, whole_answer) << narrowed.section() << " to " << peer;
            ASSERT_TRUE(first);
            EXPECT_EQ(cf_lex_map_t(first->active_map()), at_option(cf_lex_map_t(trees->active_map()), section, option))
                << narrowed.section() << " to " << peer;
            EXPECT_EQ(cf_lex_map_t(first->hardcoded_map()), at_option(cf_lex_map_t(trees->hardcoded_map()), section, option))
                << narrowed.section() << " to " << peer;
            EXPECT_EQ(cf_lex_map_t(first->master_map()), at_option(cf_lex_map_t(trees->master_map()), section, option))
                << narrowed.section() << " to " << peer;
        }
    }
    EXPECT_EQ(daemon_->stop(), 0);
}

} // namespace
