// The client connections of a started daemon: what a failing handler ends,
// and that a large answer reaches a client that reads it.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/lex_map.h"
#include "ipc_test_client.h"
#include "supervisor_test_util.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

class client_connection_test : public supervisor_fixture_t {
protected:
    std::string admin_path() const { return (dir_.path() / "admin.sock").string(); }

    // True when a message arrived before the daemon closed the connection.
    template <typename Message>
    bool receive(ipc_test_client_t& client, Message& message)
    {
        bool received = false;
        run_until([&] { return (received = received || client.try_read(message)) || client.closed(); });
        return received;
    }
};

TEST_F(client_connection_test, a_bare_error_code_from_a_handler_closes_only_its_connection)
{
    const std::filesystem::path sockets = dir_.path() / "sockets";
    std::filesystem::create_directory(sockets);
    root_options_ = "PublicSocketPath = " + (sockets / "public.sock").string() + "\n";
    start_daemon();
    ipc_test_client_t admin(admin_path());

    // The patch moves the public socket and then cannot be written, the file
    // having changed on disk; the old socket's directory is gone, so putting
    // the socket back fails too, and the supervisor throws a bare 102.
    std::filesystem::remove_all(sockets);
    write_text(ini_path(), read_file(ini_path()) + "; edited by hand\n");
    cf_lex_map_t patch;
    patch.get("Root").make_map().get("PublicSocketPath").make_list() = {(dir_.path() / "moved.sock").string()};
    admin_in set;
    set.set_tag(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    EXPECT_TRUE(run_until([&] { return admin.closed(); }));
    EXPECT_EQ(log_->count_with_serial("Error: Admin 0x", ": ErrorCode: Invalid configuration"), 1u);

    // The daemon serves on.
    ipc_test_client_t next(admin_path());
    admin_in probe;
    probe.set_tag(admin_in::GET_LEXMAP_REQUEST);
    probe.set_active(true);
    next.send(probe);
    admin_out reply;
    ASSERT_TRUE(receive(next, reply));
    EXPECT_EQ(reply.tag(), admin_out::GET_LEXMAP_RESPONSE);
}

TEST_F(client_connection_test, one_answer_above_the_unread_bound_reaches_a_client_that_reads)
{
    // A section of 5 MiB, most of it a comment.
    start_daemon("; " + std::string(5 * 1024 * 1024, 'x') + "\n");
    ipc_test_client_t client((dir_.path() / "public.sock").string());
    ox::Public2VadodorMessage request;
    request.set_tag(ox::Public2VadodorMessage::GET_INI_SECTION_REQUEST);
    request.set_section("FileCheck");
    client.send(request);
    ox::Vadodor2PublicMessage reply;
    ASSERT_TRUE(receive(client, reply));
    EXPECT_FALSE(reply.has_error()) << reply.error().ShortDebugString();
    EXPECT_GT(reply.ini_data().size(), 5u * 1024 * 1024);
}

// A section whose option tree passes the admin link's frame.
std::string section_past_admin_frame()
{
    std::string gui = "[LinuxGUI]\n";
    for (int i = 0; i < 6000; ++i)
        gui += "ExcludedPath = /" + std::to_string(i) + std::string(200, 'p') + "\n";
    return gui;
}

admin_in whole_tree_request()
{
    admin_in whole;
    whole.set_tag(admin_in::GET_LEXMAP_REQUEST);
    whole.set_active(true);
    return whole;
}

// A tree too big for the admin link's frame is answered with error 7 and a
// text that says so, on a connection that stays; the tree of one section,
// which a client that changes one option asks for, fits.
TEST_F(client_connection_test, an_answer_above_the_frame_limit_is_an_error_and_one_section_fits)
{
    start_daemon(section_past_admin_frame());
    ipc_test_client_t admin(admin_path());
    const admin_in whole = whole_tree_request();
    admin.send(whole);
    admin_out refused;
    ASSERT_TRUE(receive(admin, refused));
    EXPECT_EQ(refused.tag(), admin_out::GET_LEXMAP_RESPONSE);
    EXPECT_EQ(refused.error().code(), ox::EC_BAD_MESSAGE_SIZE);
    EXPECT_THAT(refused.error().what(), testing::MatchesRegex(
                                            "GET_LEXMAP_RESPONSE of [0-9]+ bytes passes the link's frame limit of 1048576 bytes"));
    EXPECT_FALSE(refused.has_active_map());
    EXPECT_EQ(log_->count_with_serial("Warning: Admin 0x", ": GET_LEXMAP_RESPONSE of "), 1u);

    admin_in one = whole;
    one.set_section("root");
    admin.send(one);
    admin_out answered;
    ASSERT_TRUE(receive(admin, answered));
    EXPECT_FALSE(answered.has_error()) << answered.error().ShortDebugString();
    EXPECT_EQ(cf_lex_map_t(answered.active_map()).keys(), std::vector<std::string>{"Root"});
}

// Answers refused at the frame, asked for again and again, write the log
// once for the peer's user and then a count when the daemon stops, not a
// line each.
TEST_F(client_connection_test, answers_refused_at_the_frame_are_logged_once_with_their_count)
{
    start_daemon(section_past_admin_frame());
    const std::string payload = whole_tree_request().SerializeAsString();
    std::string frames;
    constexpr int asked = 2000;
    for (int i = 0; i < asked; ++i)
        frames += ipc_test_client_t::length_prefix(payload.size()) + payload;
    ipc_test_client_t admin(admin_path());
    admin.send_raw(frames);
    for (int i = 0; i < asked; ++i) {
        admin_out refused;
        ASSERT_TRUE(receive(admin, refused)) << i;
        ASSERT_EQ(refused.error().code(), ox::EC_BAD_MESSAGE_SIZE) << i;
    }
    EXPECT_EQ(log_->count_with_serial("Warning: Admin 0x", ": GET_LEXMAP_RESPONSE of "), 1u);

    inventory_.reset();
    EXPECT_EQ(log_->count(": answers past the frame limit (repeated " + std::to_string(asked - 1) + " times)"), 1u)
        << testing::PrintToString(log_->lines());
}

} // namespace
