// The connection service, its channels, the session channel and the session
// pool over a transport layer played in the test's process: channel
// numbering, both windows, the payload limit, pause and EOF, request and
// reply order, both ways of closing, the end of the connection and the
// protocol errors that end it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctl/ssh_session_pool.h"
#include "fake_transport_layer.h"
#include "ssh/connection.h"
#include "ssh/error.h"
#include "ssh/session.h"

namespace ox::ssh::connection {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using test::packet_t;
using test::wire_t;

// Builds a channel data message (94) for `channel` that carries n bytes of 'd'. Its payload is 9 +
// n bytes: the type byte, the u32 channel number and the u32 string length.
std::string data(std::uint32_t channel, std::size_t n)
{
    return packet_t(94).u32(channel).str(std::string(n, 'd'));
}

// What a channel's user is told, one line per event.
struct user_t : channel_t {
    // Each callback adds one line, so a test can compare the whole sequence of events and their
    // order with ElementsAre.
    std::vector<std::string> events;
    // Answers are kept so a test can reply later and in any order, which checks that replies still
    // leave in the order the requests arrived.
    std::vector<std::function<void(bool)>> answers;
    // An optional hook that runs after each data event has been recorded.
    std::function<void()> after_data;

    void handle_data(const char*, std::size_t n, std::uint32_t type) override
    {
        // The type suffix appears only for extended data; plain data arrives with type 0.
        events.push_back("data " + std::to_string(n) + (type ? " type " + std::to_string(type) : ""));
        if (after_data)
            after_data();
    }
    void handle_eof() override { events.push_back("eof"); }
    void handle_close(data_queue_t undelivered) override
    {
        // Only the count of queued data is recorded, for example 1 when a paused reader still held
        // one message at the close.
        events.push_back("close with " + std::to_string(undelivered.size()) + " undelivered");
    }
    void handle_request(const std::string& type, boost::asio::const_buffer, std::function<void(bool)> answer) override
    {
        events.push_back("request " + type);
        answers.push_back(std::move(answer));
    }
    void handle_error(const boost::system::error_code& error, data_queue_t) override
    {
        events.push_back("error " + error.message());
    }
};

// Records the connection-level callbacks and keeps their answer functions, so a test decides later
// whether to accept a channel the server opens or a global request.
struct connection_user_t : connection_t::delegate_t {
    std::vector<std::string> events;
    std::vector<connection_t::open_answer_t> opens;
    std::vector<connection_t::request_answer_t> requests;

    void handle_channel_open(const std::string& type, boost::asio::const_buffer,
                             connection_t::open_answer_t answer) override
    {
        events.push_back("open " + type);
        opens.push_back(std::move(answer));
    }
    void handle_global_request(const std::string& name, boost::asio::const_buffer,
                               connection_t::request_answer_t answer) override
    {
        events.push_back("global " + name);
        requests.push_back(std::move(answer));
    }
    void handle_error(const boost::system::error_code& error) override { events.push_back("error " + error.message()); }
};

// A connection over the transport played by the test.
struct scene_t {
    // The connection is declared last so that it is built after the loop, the wire and the
    // delegate it uses. Tests unpack the four members with a structured binding in this same
    // order.
    boost::asio::io_context loop;
    // Shared with the fake transport: the test pushes server payloads in with deliver() and reads
    // what the connection wrote from sent and disconnect.
    std::shared_ptr<wire_t> wire = std::make_shared<wire_t>();
    connection_user_t delegate;
    connection_t connection{loop, &delegate, std::make_unique<test::fake_transport_layer_t>(wire)};
};

class ConnectionTest : public testing::Test, protected scene_t {
protected:
    // Opens a channel that the server confirms with `remote`; the user is set.
    std::unique_ptr<channel_descriptor_t> open(channel_params_t remote = {2097152, 32768}, std::uint32_t remote_id = 7)
    {
        // The open callback runs during the deliver() of the confirmation below, so descriptor is
        // set before the delegate is attached.
        std::unique_ptr<channel_descriptor_t> descriptor;
        connection.open_channel(channel::client::session_open_request(default_channel_params()),
                                 [&](std::uint32_t, std::string, boost::asio::const_buffer,
                                     std::unique_ptr<channel_descriptor_t> d) { descriptor = std::move(d); });
        const std::string request = wire->sent.back();
        // In the open request (90, "session", sender channel, window, maximum packet) the lowest
        // byte of the sender channel sits 9 bytes from the end. Reading that one byte gives the
        // local number only while numbers stay below 256.
        const std::uint32_t local_id = static_cast<std::uint8_t>(request[request.size() - 9]);
        // Clears the open request, so a test's later take_sent() sees only the traffic of its own
        // steps.
        wire->take_sent();
        // Confirms (91) the local number read above as the server channel remote_id, with the
        // server's window and maximum packet taken from `remote`.
        EXPECT_TRUE(wire->deliver(packet_t(91).u32(local_id).u32(remote_id).u32(remote.initial_window_size)
                                       .u32(remote.maximum_packet_size)));
        if (descriptor)
            descriptor->set_delegate(&user_);
        return descriptor;
    }
    // Gives the disconnect description, or an empty string while the connection is still up.
    std::string ended_with() const { return wire->disconnect ? wire->disconnect->second : ""; }

    user_t user_;
};

TEST(SshChannelIds, LowestFreeNumberFirstAndTheRangeShrinksBack)
{
    local_channel_ids_t ids;
    {
        std::vector<local_channel_id_t> held;
        // Allocates 0, 1 and 2.
        for (int i = 0; i < 3; ++i)
            held.push_back(ids.allocate());
        // Releasing 1 and then 0 while 2 is still held leaves next() at 3, yet allocate() still
        // hands out the lowest free number, 0.
        held[1] = local_channel_id_t();
        held[0] = local_channel_id_t();
        EXPECT_EQ(ids.next(), 3u);
        EXPECT_EQ(ids.allocate().id(), 0u);
    }
    // Once every id from the block has been released, the range shrinks back to 0.
    EXPECT_EQ(ids.next(), 0u);
    local_channel_id_t a = ids.allocate(), b = ids.allocate(), c = ids.allocate();
    // The ids are released out of order, b then a then c, and the range still shrinks all the way
    // back.
    b = local_channel_id_t();
    a = local_channel_id_t();
    c = local_channel_id_t();
    EXPECT_EQ(ids.next(), 0u);
    EXPECT_EQ(ids.allocate().id(), 0u);
}

TEST_F(ConnectionTest, OpensSessionChannelsWithTheDefaultsAndHandsRefusedNumbersBack)
{
    auto first = open();
    ASSERT_TRUE(first);
    std::vector<std::string> refused;
    // The second open takes local number 1 and offers the default window of 196608 and maximum
    // packet of 49152.
    connection.open_channel(channel::client::session_open_request(default_channel_params()),
                             [&](std::uint32_t reason, std::string description, boost::asio::const_buffer,
                                 std::unique_ptr<channel_descriptor_t> d) {
                                 refused.push_back(std::to_string(reason) + " " + description + (d ? " +d" : ""));
                             });
    EXPECT_THAT(wire->take_sent(),
                ElementsAre(std::string(packet_t(90).str("session").u32(1).u32(196608).u32(49152))));
    // A failure (92) for channel 1 with reason 4: the callback gets the reason and the description
    // but no descriptor.
    ASSERT_TRUE(wire->deliver(packet_t(92).u32(1).u32(4).str("no room").str("")));
    EXPECT_THAT(refused, ElementsAre("4 no room"));
    // The refused number is free again, and the next open succeeds without a protocol error.
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(wire->disconnect, std::nullopt);
}

TEST_F(ConnectionTest, DeliveredDataIsGrantedBackInHalfWindows)
{
    auto channel = open();
    // Half of the default 196608 window is 98304. Here 49152 + 49151 = 98303 stays one byte short,
    // so nothing is granted back yet.
    ASSERT_TRUE(wire->deliver(data(0, 49152)));
    ASSERT_TRUE(wire->deliver(data(0, 49151)));
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    // One more byte reaches 98304, and a window adjustment (93) of that size goes to server
    // channel 7.
    ASSERT_TRUE(wire->deliver(data(0, 1)));
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(93).u32(7).u32(98304))));
    EXPECT_THAT(user_.events, ElementsAre("data 49152", "data 49151", "data 1"));
}

TEST_F(ConnectionTest, DataBeyondTheWindowOrTheMaximumPacketEndsTheConnection)
{
    const struct {
        std::vector<std::size_t> sizes;
        const char* description;
    } cases[] = {
        {{60000}, "ssh-connection: Channel data exceeds the maximum packet size"},
        // Paused, nothing is granted back: the fifth message overruns the window.
        {{49152, 49152, 49152, 49152, 1}, "ssh-connection: Channel data exceeds the window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Each case needs a fresh connection, because the protocol error ends the one it hits.
        scene_t scene;
        auto& [loop, wire, delegate, connection] = scene;
        std::unique_ptr<channel_descriptor_t> descriptor;
        connection.open_channel(channel::client::session_open_request(default_channel_params()),
                                [&](std::uint32_t, std::string, boost::asio::const_buffer,
                                    std::unique_ptr<channel_descriptor_t> d) { descriptor = std::move(d); });
        // Confirms local channel 0 as server channel 3 with a 1 MiB window. The limits checked
        // below are the local defaults, not these values.
        ASSERT_TRUE(wire->deliver(packet_t(91).u32(0).u32(3).u32(1 << 20).u32(32768)));
        user_t user;
        descriptor->set_delegate(&user);
        // A paused reader leaves the data queued, so no adjustment is sent and the local window
        // only shrinks.
        descriptor->pause_reader();
        // In the first case 60000 bytes exceed the local maximum packet of 49152. In the second,
        // four messages of 49152 spend the 196608 window exactly, and the fifth message's single
        // byte overruns it.
        for (std::size_t n : c.sizes)
            ASSERT_TRUE(wire->deliver(data(0, n)));
        // Code 2 is the protocol-error disconnect reason. The channel's user and the connection's
        // delegate both get the same error.
        ASSERT_TRUE(wire->disconnect);
        EXPECT_EQ(wire->disconnect->first, 2u);
        EXPECT_EQ(wire->disconnect->second, c.description);
        EXPECT_THAT(user.events, ElementsAre("error Protocol error"));
        EXPECT_THAT(delegate.events, ElementsAre("error Protocol error"));
    }
}

TEST_F(ConnectionTest, OutgoingDataKeepsToTheWindowThePacketSizeAndThePayloadLimit)
{
    // Recovers each message's data length by removing its header: 9 bytes for data (94), and 13
    // bytes for extended data, which adds a u32 type code.
    const auto sizes = [&] {
        std::vector<std::size_t> n;
        for (const std::string& payload : wire->take_sent())
            n.push_back(payload.size() - (payload[0] == 94 ? 9 : 13));
        return n;
    };
    // With a server maximum packet of 16384, 40000 bytes split as 16384 + 16384 + 7232.
    auto small_packets = open({2097152, 16384}, 7);
    small_packets->send_data(std::string(40000, 'x'), 0);
    EXPECT_THAT(sizes(), ElementsAre(16384, 16384, 7232));
    // An empty send writes no message at all.
    small_packets->send_data("", 0);
    EXPECT_THAT(sizes(), IsEmpty());

    // Whatever the server offers, no message goes above the 32768-byte payload.
    auto large_packets = open({1 << 30, 1 << 20}, 8);
    // The 32768 payload limit leaves 32768 - 9 = 32759 data bytes per message, so 70000 = 32759 +
    // 32759 + 4482.
    large_packets->send_data(std::string(70000, 'x'), 0);
    EXPECT_THAT(sizes(), ElementsAre(32759, 32759, 4482));
    // Extended data carries 4 more header bytes: 32768 - 13 = 32755, and 40000 - 32755 = 7245.
    large_packets->send_data(std::string(40000, 'e'), 1);
    EXPECT_THAT(sizes(), ElementsAre(32755, 7245));

    // A spent window holds the rest, and the EOF after it, until an adjustment.
    auto narrow = open({100, 32768}, 9);
    // With a window of 100, 100 bytes leave at once and the other 50 wait.
    narrow->send_data(std::string(150, 'x'), 0);
    narrow->send_eof();
    // The second EOF adds nothing; only one EOF message appears after the adjustment.
    narrow->send_eof();
    EXPECT_THAT(sizes(), ElementsAre(100));
    // This is the third channel, so its local number is 2. The 1000-byte adjustment releases the
    // held 50 bytes and then the EOF, both to server channel 9.
    ASSERT_TRUE(wire->deliver(packet_t(93).u32(2).u32(1000)));
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(94).u32(9).str(std::string(50, 'x'))),
                                                std::string(packet_t(96).u32(9))));
}

TEST_F(ConnectionTest, APausedReaderGetsItsDataAndThenEofInOrderOnResume)
{
    auto channel = open();
    // While the reader is paused, data, extended data and EOF are queued instead of reaching the
    // user.
    channel->pause_reader();
    ASSERT_TRUE(wire->deliver(data(0, 10)));
    // Extended data (95) of type 1 carrying the 4-byte string "oops".
    ASSERT_TRUE(wire->deliver(packet_t(95).u32(0).u32(1).str("oops")));
    ASSERT_TRUE(wire->deliver(packet_t(96).u32(0)));
    EXPECT_THAT(user_.events, IsEmpty());
    channel->resume_reader();
    // Resuming replays the queue in arrival order, with the EOF last.
    EXPECT_THAT(user_.events, ElementsAre("data 10", "data 4 type 1", "eof"));

    // Data after EOF is dropped; a second EOF is a protocol error.
    ASSERT_TRUE(wire->deliver(data(0, 5)));
    // The 5 bytes that came after the EOF produced no event.
    EXPECT_EQ(user_.events.size(), 3u);
    ASSERT_TRUE(wire->deliver(packet_t(96).u32(0)));
    EXPECT_EQ(ended_with(), "ssh-connection: Channel EOF received twice");
}

TEST_F(ConnectionTest, RequestRepliesLeaveInArrivalOrderAndUnaskedRepliesEndTheConnection)
{
    auto channel = open();
    // Two channel requests (98), each asking for a reply.
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("first").boolean(true)));
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("second").boolean(true)));
    ASSERT_EQ(user_.answers.size(), 2u);
    // Answering the second request first sends nothing, because its reply waits behind the still
    // unanswered first one.
    user_.answers[1](false);
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    // The first answer releases both replies: success (99) and then failure (100), in the order
    // the requests came.
    user_.answers[0](true);
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(99).u32(7)), std::string(packet_t(100).u32(7))));

    std::vector<bool> replies;
    // A request of our own. Its callback takes the next reply that arrives for this channel.
    channel->send_request("exec", "x", [&](bool success) { replies.push_back(success); });
    ASSERT_TRUE(wire->deliver(packet_t(100).u32(0)));
    EXPECT_THAT(replies, ElementsAre(false));
    // No request is waiting for this success reply, so it ends the connection.
    ASSERT_TRUE(wire->deliver(packet_t(99).u32(0)));
    EXPECT_EQ(ended_with(), "ssh-connection: Unexpected SSH_MSG_CHANNEL_REQUEST");
}

TEST_F(ConnectionTest, TheServersCloseIsAnsweredOnceAndFreesTheNumber)
{
    auto channel = open();
    // Pausing keeps the 10 bytes undelivered, so the close can report them.
    channel->pause_reader();
    ASSERT_TRUE(wire->deliver(data(0, 10)));
    // The server's close (97) is answered at once with a close to server channel 7, and the user
    // gets the queued data back.
    ASSERT_TRUE(wire->deliver(packet_t(97).u32(0)));
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(97).u32(7))));
    EXPECT_THAT(user_.events, ElementsAre("close with 1 undelivered"));
    // Dropping the descriptor after the close exchange sends no second close.
    channel.reset();
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    // Local number 0 has been released, so data addressed to it is now a protocol error.
    ASSERT_TRUE(wire->deliver(data(0, 1)));
    EXPECT_EQ(ended_with(), "ssh-connection: Channel not found: 0");
}

TEST_F(ConnectionTest, AfterAnActiveCloseTheChannelIgnoresAllButTheServersClose)
{
    auto channel = open();
    // The active close sends 97 at once. Until the server's close arrives, data and requests are
    // dropped silently, even a request that wants a reply.
    channel->close();
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(97).u32(7))));
    ASSERT_TRUE(wire->deliver(data(0, 10)));
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("exit-status").boolean(true).u32(0)));
    // The server's close completes the exchange without a second close from our side, and the user
    // hears nothing.
    ASSERT_TRUE(wire->deliver(packet_t(97).u32(0)));
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    EXPECT_THAT(user_.events, IsEmpty());
    // The number is free again, and a new open succeeds.
    auto next = open();
    EXPECT_TRUE(next);
    EXPECT_EQ(wire->disconnect, std::nullopt);
}

TEST_F(ConnectionTest, GlobalRequestsAreAnsweredInArrivalOrder)
{
    // Global requests (80). The one named "quiet" asks for no reply.
    ASSERT_TRUE(wire->deliver(packet_t(80).str("a").boolean(true)));
    ASSERT_TRUE(wire->deliver(packet_t(80).str("quiet").boolean(false)));
    ASSERT_TRUE(wire->deliver(packet_t(80).str("b").boolean(true)));
    ASSERT_EQ(delegate.requests.size(), 3u);
    // Answers given out of order send nothing until the first request is answered.
    delegate.requests[2](true, "xy");
    // "quiet" wants no reply, so its answer sends nothing, but it still keeps its place in the
    // order.
    delegate.requests[1](true, "");
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    delegate.requests[0](false, "");
    // Failure (82) for "a", nothing for "quiet", then success (81) with the answer's "xy" appended
    // raw.
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(82)), std::string(packet_t(81).raw("xy"))));

    std::vector<std::string> replies;
    connection.global_request("keepalive", "", [&](bool success, boost::asio::const_buffer data) {
        replies.push_back(std::to_string(success) + " " + std::to_string(data.size()));
    });
    // With no callback, the request goes out without asking for a reply.
    connection.global_request("fire-and-forget", "", nullptr);
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(80).str("keepalive").boolean(true)),
                                                std::string(packet_t(80).str("fire-and-forget").boolean(false))));
    // The success reply's bytes after the type reach the waiting callback: success 1 and 3 bytes.
    ASSERT_TRUE(wire->deliver(packet_t(81).raw("abc")));
    EXPECT_THAT(replies, ElementsAre("1 3"));
}

TEST(SshConnection, ProtocolErrorsEndTheConnectionWithTheirDescription)
{
    const struct {
        std::string payload;
        const char* description;
    } cases[] = {
        {packet_t(81), "ssh-connection: Unexpected message: 81"},
        {packet_t(82), "ssh-connection: Unexpected message: 82"},
        {packet_t(85), "ssh-connection: Unexpected message: 85"},
        {packet_t(91).u32(0).u32(1).u32(100).u32(0), "ssh-connection: Invalid channel maximum packet size"},
        {packet_t(91).u32(5).u32(1).u32(100).u32(100), "ssh-connection: Channel not found: 5"},
        {packet_t(92).u32(5).u32(1).str("").str(""), "ssh-connection: Channel not found: 5"},
        {packet_t(90).str("x11").u32(1).u32(100).u32(0), "ssh-connection: Invalid channel maximum packet size"},
        {packet_t(94).u32(3).str("x"), "ssh-connection: Channel not found: 3"},
        {packet_t(96).u32(3).u32(0), "ssh-connection: Invalid message format"},
    };
    // In these cases, replies 81 and 82 arrive with no global request pending, and message 85 is
    // unexpected. A maximum packet of 0 in a confirmation or an open is invalid. Numbers that were
    // never handed out are not found. An EOF with an extra u32 does not parse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        scene_t scene;
        auto& [loop, wire, delegate, connection] = scene;
        ASSERT_TRUE(wire->deliver(c.payload));
        ASSERT_TRUE(wire->disconnect);
        EXPECT_EQ(wire->disconnect->first, 2u);
        EXPECT_EQ(wire->disconnect->second, c.description);
        EXPECT_THAT(delegate.events, ElementsAre("error Protocol error"));
        // The transport is torn down from the loop, after the disconnect message has been sent.
        loop.poll();
        EXPECT_FALSE(wire->alive);
    }
}

TEST_F(ConnectionTest, DisconnectSaysGoodbyeOnceCancelsChannelsAndEndsEverything)
{
    auto channel = open();
    // Reason 11 goes out once with its description, and the user of the open channel gets
    // Canceled.
    connection.disconnect(11, "Goodbye");
    EXPECT_EQ(wire->disconnect, std::make_optional(std::make_pair(11u, std::string("Goodbye"))));
    EXPECT_THAT(user_.events, ElementsAre("error Canceled"));
    wire->disconnect.reset();
    // A second disconnect sends nothing more.
    connection.disconnect(11, "Goodbye");
    EXPECT_EQ(wire->disconnect, std::nullopt);
    bool called = false;
    // After the disconnect, opens, global requests and data are dropped, and their callbacks are
    // never called, not even from the loop.
    connection.open_channel(channel::client::session_open_request(default_channel_params()),
                             [&](auto&&...) { called = true; });
    connection.global_request("x", "", [&](auto&&...) { called = true; });
    channel->send_data("late", 0);
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    loop.poll();
    EXPECT_FALSE(called);
    EXPECT_FALSE(wire->alive);
    // The delegate hears no error for a disconnect that the client asked for.
    EXPECT_THAT(delegate.events, IsEmpty());
}

TEST_F(ConnectionTest, ASilentServerIsAskedWhetherItLivesAndAfterThreeUnansweredRequestsTheConnectionFails)
{
    // The probe sent to the server; it asks for a reply.
    const std::string keepalive = packet_t(80).str("keepalive@openssh.com").boolean(true);
    const auto keepalives = [&] {
        const std::vector<std::string> sent = wire->take_sent();
        return std::count(sent.begin(), sent.end(), keepalive);
    };
    auto channel = open();
    // Probes every 5 ms, and ends the connection once three probes go unanswered.
    connection.keep_alive(std::chrono::milliseconds(5), 3);
    // Turns the loop, at most 10 handlers, until the first probe has been sent.
    for (int turn = 0; turn < 10 && wire->sent.empty(); ++turn)
        loop.run_one();
    EXPECT_EQ(keepalives(), 1);
    // Any packet of the server answers, a refusal too: the count starts again.
    ASSERT_TRUE(wire->deliver(packet_t(82)));
    // A failure reply (82) counts as an answer and restarts the count. Three more probes then go
    // unanswered and the connection fails with reason 10. The delegate and the channel's user both
    // hear this as a timeout.
    for (int turn = 0; turn < 10 && delegate.events.empty(); ++turn)
        loop.run_one();
    EXPECT_EQ(keepalives(), 3);
    EXPECT_EQ(wire->disconnect, std::make_optional(std::make_pair(10u, std::string("Timeout, server not responding"))));
    EXPECT_THAT(delegate.events, ElementsAre("error Connection timed out"));
    EXPECT_THAT(user_.events, ElementsAre("error Connection timed out"));
}

TEST_F(ConnectionTest, ChannelsOpenedByTheServerAreAnsweredAsTheDelegateSays)
{
    // Channel opens (90) from the server reach the delegate, which answers each one later.
    ASSERT_TRUE(wire->deliver(packet_t(90).str("x11").u32(4).u32(100).u32(100)));
    ASSERT_TRUE(wire->deliver(packet_t(90).str("forwarded").u32(5).u32(1000).u32(500)));
    ASSERT_THAT(delegate.events, ElementsAre("open x11", "open forwarded"));
    // Refusing with reason 3 returns no descriptor and sends a failure (92) to server channel 4.
    EXPECT_EQ(delegate.opens[0](3, "not here", "", default_channel_params()), nullptr);
    // Accepting with reason 0 sends a confirmation (91) to server channel 5 from local number 0,
    // offering the defaults of 196608 and 49152.
    auto accepted = delegate.opens[1](0, "", "", default_channel_params());
    EXPECT_TRUE(accepted);
    EXPECT_THAT(wire->take_sent(),
                ElementsAre(std::string(packet_t(92).u32(4).u32(3).str("not here").str("")),
                            std::string(packet_t(91).u32(5).u32(0).u32(196608).u32(49152))));
}

// The session channel of one command.
struct command_t : channel::client::session_t::delegate_t {
    std::vector<std::string> events;
    void handle_exec_reply(bool success) override { events.push_back(success ? "exec ok" : "exec refused"); }
    void handle_exit_status(std::uint32_t status) override { events.push_back("status " + std::to_string(status)); }
    void handle_exit_signal(const std::string& signal, bool core, const std::string& message) override
    {
        events.push_back("signal " + signal + (core ? " core " : " ") + message);
    }
    void handle_data(const char*, std::size_t n, std::uint32_t type) override
    {
        events.push_back("data " + std::to_string(n) + " " + std::to_string(type));
    }
    void handle_eof() override { events.push_back("eof"); }
    void handle_close(data_queue_t) override { events.push_back("close"); }
    void handle_error(const boost::system::error_code& error, data_queue_t) override
    {
        events.push_back("error " + error.message());
    }
};

TEST_F(ConnectionTest, ASessionRunsOneCommandAndAnswersOnlyExitRequests)
{
    command_t command;
    // The session takes ownership of the descriptor from open(). Null and 0 mean that no extra
    // bytes came with the confirmation.
    auto session = std::make_unique<channel::client::session_t>(loop, open(), &command, nullptr, 0);
    // exec asks for a reply.
    session->exec("ls -a");
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(
                                        packet_t(98).u32(7).str("exec").boolean(true).str("ls -a"))));
    // Success (99) for the exec, which the session reports as "exec ok".
    ASSERT_TRUE(wire->deliver(packet_t(99).u32(0)));
    ASSERT_TRUE(wire->deliver(data(0, 3)));
    ASSERT_TRUE(wire->deliver(packet_t(96).u32(0)));
    // exit-status and keepalive want replies; exit-signal does not.
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("exit-status").boolean(true).u32(0)));
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("exit-signal").boolean(false).str("SEGV").boolean(true)
                                   .str("bad").str("")));
    // This is not an exit request, so the session refuses it.
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("keepalive@openssh.com").boolean(true)));
    // The answers leave from the event loop, after the user's handler.
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    loop.poll();
    // Success (99) answers exit-status and failure (100) answers keepalive; exit-signal gets no
    // reply.
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(99).u32(7)), std::string(packet_t(100).u32(7))));
    ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("exit-status").boolean(true).u32(1)));
    // The reply to the second exit-status is still queued on the loop when the server closes.
    ASSERT_TRUE(wire->deliver(packet_t(97).u32(0)));
    // When the loop runs, only the answer to the close leaves; the late reply is dropped.
    loop.poll();
    // The answer to the last request found the session finished.
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(97).u32(7))));
    EXPECT_THAT(command.events, ElementsAre("exec ok", "data 3 0", "eof", "status 0", "signal SEGV core bad",
                                            "status 1", "close"));
}

TEST_F(ConnectionTest, ASignalWantsNoReplyAndIsNotSentOnceTheChannelIsClosed)
{
    command_t command;
    auto session = std::make_unique<channel::client::session_t>(loop, open(), &command, nullptr, 0);
    // signal asks for no reply.
    session->signal("KILL");
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(
                                        packet_t(98).u32(7).str("signal").boolean(false).str("KILL"))));
    session->close();
    // After close() the second signal is not sent; only the close message appears.
    session->signal("KILL");
    EXPECT_THAT(wire->take_sent(), ElementsAre(std::string(packet_t(97).u32(7))));
}

TEST(SshSession, MalformedExitRequestsAndOpenDataEndTheConnection)
{
    // Two malformed cases: an exit-status with a trailing extra u32, or a confirmation that
    // carries extra bytes the session does not accept.
    for (bool open_data : {false, true}) {
        SCOPED_TRACE(open_data);
        scene_t scene;
        auto& [loop, wire, delegate, connection] = scene;
        command_t command;
        std::unique_ptr<channel::client::session_t> session;
        connection.open_channel(channel::client::session_open_request(default_channel_params()),
                                [&](std::uint32_t, std::string, boost::asio::const_buffer bytes,
                                    std::unique_ptr<channel_descriptor_t> d) {
                                    // The bytes that follow the confirmation's fixed fields are
                                    // passed on to the session.
                                    session = std::make_unique<channel::client::session_t>(
                                        loop, std::move(d), &command, bytes.data(), bytes.size());
                                });
        // A confirmation with a window of 100 and a maximum packet of 100, followed by "four" or
        // by nothing.
        ASSERT_TRUE(wire->deliver(packet_t(91).u32(0).u32(1).u32(100).u32(100).raw(open_data ? "four" : "")));
        if (!open_data) {
            ASSERT_TRUE(wire->deliver(packet_t(98).u32(0).str("exit-status").boolean(false).u32(0).u32(0)));
        }
        ASSERT_TRUE(wire->disconnect);
        // Errors the session finds carry its own prefix, not "ssh-connection".
        EXPECT_EQ(wire->disconnect->second, "Session channel: Invalid message format");
    }
}

// A pooled command that records when it starts and finishes at the server's close.
struct pooled_t : oc_ssh_session_pool_t::session_handler_t {
    pooled_t(std::string name, std::int32_t priority, std::vector<std::string>& starts)
        : name(std::move(name)), level(priority), starts(starts)
    {
    }
    std::int32_t priority() const override { return level; }
    // Records the start order and keeps the callback that tells the pool this handler is done.
    void start(boost::asio::io_context&, std::chrono::milliseconds, std::function<void()> d) override
    {
        starts.push_back(name);
        done = std::move(d);
    }
    // Holds the session so it stays alive while the command runs.
    void run(std::unique_ptr<oc_ssh_session_pool_t::session_t> s) override { session = std::move(s); }
    void handle_exec_reply(bool) override {}
    void handle_exit_status(std::uint32_t) override {}
    void handle_exit_signal(const std::string&, bool, const std::string&) override {}
    void handle_data(const char*, std::size_t, std::uint32_t) override {}
    void handle_eof() override {}
    // done is set only by start(), so the close must come after the start.
    void handle_close(data_queue_t) override { done(); }
    void handle_error(const boost::system::error_code&, data_queue_t) override {}

    std::string name;
    std::int32_t level;
    // The start log is owned by the test and shared by all handlers.
    std::vector<std::string>& starts;
    std::unique_ptr<oc_ssh_session_pool_t::session_t> session;
    std::function<void()> done;
};

TEST(SshSessionPool, RunsUpToTheLimitHighestPriorityFirstAndTellsWhenIdle)
{
    boost::asio::io_context loop;
    auto wire = std::make_shared<wire_t>();
    // A limit of 1 allows at most one channel at a time.
    oc_ssh_session_pool_t pool(loop, std::make_unique<test::fake_transport_layer_t>(wire), 1);
    int idle = 0;
    pool.connect_idle([&] { ++idle; });
    std::vector<std::string> starts;
    // "ls 1" starts at once on the empty pool; the other three are queued.
    pool.submit(std::make_unique<pooled_t>("ls 1", 0, starts));
    pool.submit(std::make_unique<pooled_t>("ls 2", 0, starts));
    pool.submit(std::make_unique<pooled_t>("readlink", 500, starts));
    pool.submit(std::make_unique<pooled_t>("cat", 1000, starts));
    // One channel at a time: each open follows the close of the one before.
    std::vector<std::string> sent = wire->take_sent();
    // In each round exactly one open is pending. The test confirms it as server channel 10 + i and
    // then closes it from the server.
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sent.size(), 1u);
        // The first 12 bytes are the type byte and the string "session".
        ASSERT_EQ(sent[0].substr(0, 12), std::string(packet_t(90).str("session")));
        // Byte 15 is the lowest byte of the sender channel, which follows those 12 bytes.
        const std::uint32_t local_id = static_cast<std::uint8_t>(sent[0][15]);
        ASSERT_TRUE(wire->deliver(packet_t(91).u32(local_id).u32(10 + i).u32(1000).u32(1000)));
        EXPECT_FALSE(pool.is_idle());
        ASSERT_TRUE(wire->deliver(packet_t(97).u32(local_id)));
        // The close answer to the server comes first. The next queued open, if any, has already
        // been sent in the same batch.
        sent = wire->take_sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), std::string(packet_t(97).u32(10 + i)));
        sent.erase(sent.begin());
        // Runs the handlers the close queued before the next round begins.
        loop.poll();
    }
    EXPECT_THAT(sent, IsEmpty());
    // After "ls 1", the queued commands start by priority: "cat" at 1000, "readlink" at 500, then
    // "ls 2" at 0.
    EXPECT_THAT(starts, ElementsAre("ls 1", "cat", "readlink", "ls 2"));
    EXPECT_TRUE(pool.is_idle());
    // The idle callback fired exactly once, after the last command.
    EXPECT_EQ(idle, 1);
    // Closing the pool disconnects with reason 11.
    pool.close();
    EXPECT_EQ(wire->disconnect, std::make_optional(std::make_pair(11u, std::string("Goodbye"))));
}

TEST(SshSessionPool, RefusesTheServersChannelsAndGlobalRequestsFromTheLoop)
{
    boost::asio::io_context loop;
    auto wire = std::make_shared<wire_t>();
    // Even with room for 5 channels, the pool refuses channels that the server opens.
    oc_ssh_session_pool_t pool(loop, std::make_unique<test::fake_transport_layer_t>(wire), 5);
    ASSERT_TRUE(wire->deliver(packet_t(90).str("x11").u32(4).u32(100).u32(100)));
    ASSERT_TRUE(wire->deliver(packet_t(80).str("hostkeys-00@openssh.com").boolean(true)));
    // The refusals are sent from the loop, not during deliver().
    EXPECT_THAT(wire->take_sent(), IsEmpty());
    loop.poll();
    // A failure with reason 3 that names the channel type, then a failure reply to the global
    // request.
    EXPECT_THAT(wire->take_sent(),
                ElementsAre(std::string(packet_t(92).u32(4).u32(3).str("Channel type 'x11' is not supported").str("")),
                            std::string(packet_t(82))));
}

TEST(SshSessionPool, AFailedConnectionEndsTheCommandWithItsError)
{
    boost::asio::io_context loop;
    auto wire = std::make_shared<wire_t>();
    oc_ssh_session_pool_t pool(loop, std::make_unique<test::fake_transport_layer_t>(wire), 5);
    try {
        // The error is raised straight from the transport's delegate, and the pool throws it as a
        // system_error whose text starts with "SSH connection: ".
        wire->delegate->on_error(make_error_code(disconnect_reason_t::connection_lost));
        FAIL() << "no error";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("SSH connection: ", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace ox::ssh::connection
