/*
 * Drives cf_ipc_link_t over a local socket pair, using a test subclass that records each delivered
 * payload, error and hook call. The tests pin the framing, which is a host-order 32-bit length
 * followed by the payload, and the size limit on both sending and receiving. They also pin the
 * batching of sends made while a write is in flight, the silence after a close or a write error,
 * and how the read array is reused or given back. Each test runs the io_context for a bounded
 * time, then checks what the peer end and the recorder saw.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read.hpp>

#include "common/basic_ipc_link.h"

namespace {

namespace asio = boost::asio;
using socket_t = asio::local::stream_protocol::socket;

// An owner that records what the link tells it.
class recording_link_t : public cf_ipc_link_t, public std::enable_shared_from_this<recording_link_t> {
public:
    using cf_ipc_link_t::cf_ipc_link_t;
    using cf_ipc_link_t::read_buffer;
    using cf_ipc_link_t::receive_buffer;

    std::vector<std::string> received;
    std::vector<boost::system::error_code> errors;
    // Address of the receive array at each delivery, so tests can see whether reads reused one
    // array.
    std::vector<const void*> read_arrays;
    // Size of the read buffer at delivery, which is the payload size of that frame.
    std::vector<std::size_t> payload_sizes;
    // Called after a payload is recorded; tests use it to throw, close the link or stop the event
    // loop.
    std::function<void()> on_message;
    int sends = 0;
    int writes = 0;
    int drained = 0;

protected:
    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override
    {
        // Captured before the stream is drained, while the array still holds this frame.
        read_arrays.push_back(receive_buffer().buffer().data());
        payload_sizes.push_back(read_buffer().size());
        const void* data;
        int size;
        std::string bytes;
        // Next hands out the payload in chunks, which are joined into one string.
        while (stream->Next(&data, &size))
            bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        received.push_back(bytes);
        if (on_message)
            on_message();
    }
    void on_error(const boost::system::error_code& error) override { errors.push_back(error); }
    // Returning shared_from_this needs the link to be owned by a shared_ptr, as make_link and the
    // tests arrange.
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }
    void before_send() override { ++sends; }
    void after_write() override { ++writes; }
    void on_drained() override { ++drained; }
};

// A message that serializes to exactly `size` bytes (at least 2).
ox::Error message_of_size(std::size_t size)
{
    ox::Error message;
    message.set_code(ox::EC_OK);
    // Starts with a text of size - 2 bytes and shortens it one byte at a time until the whole
    // serialized message is exactly size bytes, absorbing the field overhead whatever it is.
    for (std::size_t text = size; message.ByteSizeLong() != size && text > 0; --text)
        message.set_what(std::string(text - 2, 'x'));
    EXPECT_EQ(message.ByteSizeLong(), size);
    return message;
}

std::string frame_of(const std::string& payload, std::uint32_t length)
{
    std::string frame(4, '\0');
    // The length is copied in host byte order, as the link frames it; the two-argument form lets a
    // test set a length that differs from the payload.
    std::memcpy(frame.data(), &length, 4);
    return frame + payload;
}

std::string frame_of(const std::string& payload)
{
    return frame_of(payload, static_cast<std::uint32_t>(payload.size()));
}

class ipc_link_test : public ::testing::Test {
protected:
    // A link of maximum `max` on one end of a socket pair; the other end is `peer_`.
    std::shared_ptr<recording_link_t> make_link(std::uint32_t max)
    {
        auto link = std::make_shared<recording_link_t>(max);
        auto socket = std::make_shared<socket_t>(io_);
        // connect_pair joins the link's socket to peer_, so what the link writes is read on peer_
        // and the reverse.
        asio::local::connect_pair(*socket, peer_);
        link->attach(socket);
        return link;
    }

    // The handler shares the bytes: the buffer must outlive a temporary
    // argument, and a handler holding its own copy of megabytes was copied at
    // every step of a large write, too slow under the sanitizers for the tests.
    void peer_sends(const std::string& bytes)
    {
        auto kept = std::make_shared<const std::string>(bytes);
        asio::async_write(peer_, asio::buffer(*kept), [kept](auto error, std::size_t) {
            ASSERT_FALSE(error) << error.message();
        });
    }

    std::string peer_reads(std::size_t n)
    {
        std::string bytes(n, '\0');
        // Blocks until exactly n bytes arrive, outside the event loop.
        asio::read(peer_, asio::buffer(bytes));
        return bytes;
    }

    asio::io_context io_;
    socket_t peer_{io_};
};

TEST_F(ipc_link_test, FramesAreLengthInHostOrderAndOneMessage)
{
    auto link = make_link(64);
    auto message = message_of_size(20);
    link->async_send_message(message);
    link->async_read_len();
    peer_sends(frame_of("first") + frame_of("second"));
    io_.run_for(std::chrono::milliseconds(200));
    // Four bytes of length then the 20-byte payload, 24 bytes in all.
    EXPECT_EQ(peer_reads(24), frame_of(message.SerializeAsString()));
    // The two frames came in one write yet are delivered as two payloads.
    EXPECT_EQ(link->received, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(link->errors.empty());
}

TEST_F(ipc_link_test, PayloadOfTheMaximumPassesAndOneByteMoreIsRefused)
{
    auto link = make_link(64);
    link->async_send_message(message_of_size(64));
    try {
        // A 65-byte message is refused synchronously, before anything is queued, so only the
        // 64-byte frame reaches the peer.
        link->async_send_message(message_of_size(65));
        FAIL() << "no exception";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
        EXPECT_STREQ(error.what(), "async_send_message: Invalid IPC message size");
    }
    link->async_read_len();
    peer_sends(frame_of(std::string(64, 'a')) + frame_of(std::string(65, 'b')));
    io_.run_for(std::chrono::milliseconds(200));
    // 68 bytes: one 4-byte length and the 64-byte payload.
    EXPECT_EQ(peer_reads(68).size(), 68u);
    ASSERT_EQ(link->received.size(), 1u);
    EXPECT_EQ(link->received[0], std::string(64, 'a'));
    // The 65-byte frame is reported once as a bad size and is not delivered.
    ASSERT_EQ(link->errors.size(), 1u);
    EXPECT_EQ(link->errors[0], cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
}

TEST_F(ipc_link_test, ZeroLengthFrameIsRefusedAndReadingStops)
{
    auto link = make_link(64);
    link->async_read_len();
    peer_sends(frame_of("", 0) + frame_of("after"));
    io_.run_for(std::chrono::milliseconds(200));
    // After the zero-length frame is refused, reading stops, so the valid frame behind it is never
    // delivered.
    EXPECT_TRUE(link->received.empty());
    ASSERT_EQ(link->errors.size(), 1u);
    EXPECT_EQ(link->errors[0], cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
}

TEST_F(ipc_link_test, EmptyMessageIsSentAndRefusedByThePeerLink)
{
    auto sender = make_link(64);
    auto receiver = std::make_shared<recording_link_t>(64);
    receiver->attach(std::make_shared<socket_t>(std::move(peer_)));
    receiver->async_read_len();
    // The sender writes a default message without complaint, but the receiving link refuses its
    // frame as a bad size.
    sender->async_send_message(ox::Error());
    io_.run_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sender->errors.empty());
    ASSERT_EQ(receiver->errors.size(), 1u);
    EXPECT_EQ(receiver->errors[0], cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
}

TEST_F(ipc_link_test, SendsDuringAWriteLeaveTogetherInCallOrder)
{
    auto link = make_link(64);
    std::vector<ox::Error> messages = {message_of_size(10), message_of_size(11), message_of_size(12),
                                       message_of_size(13)};
    for (const auto& message : messages)
        link->async_send_message(message);
    // Only the first call starts a write; the other three wait in the queue.
    EXPECT_EQ(link->sends, 1);
    io_.run_for(std::chrono::milliseconds(200));
    // When the first write ends, the three queued frames leave together in a second write, and the
    // queue then drains once.
    EXPECT_EQ(link->sends, 2);
    EXPECT_EQ(link->writes, 2);
    EXPECT_EQ(link->drained, 1);
    std::string expected;
    for (const auto& message : messages)
        expected += frame_of(message.SerializeAsString());
    EXPECT_EQ(peer_reads(expected.size()), expected);
}

TEST_F(ipc_link_test, LargeAndSmallFramesQueuedTogetherArriveWholeInCallOrder)
{
    auto link = make_link(1 << 20);
    std::vector<ox::Error> messages = {message_of_size(10), message_of_size(70000), message_of_size(11),
                                       message_of_size(300000), message_of_size(12), message_of_size(13)};
    for (const auto& message : messages)
        link->async_send_message(message);
    EXPECT_EQ(link->sends, 1);
    std::string expected;
    for (const auto& message : messages)
        expected += frame_of(message.SerializeAsString());
    std::string arrived;
    // The peer reads on its own thread because frames this large can fill the socket while the
    // link is still writing, and the blocking read must not hold up the event loop.
    std::thread reader([&] { arrived = peer_reads(expected.size()); });
    io_.run_for(std::chrono::seconds(2));
    reader.join();
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(link->sends, 2);
    EXPECT_EQ(link->drained, 1);
    EXPECT_TRUE(link->errors.empty());
}

TEST_F(ipc_link_test, NothingIsReportedAfterClose)
{
    auto link = make_link(64);
    link->async_read_len();
    link->async_send_message(message_of_size(10));
    // Closing before the loop runs means no handler reports an error, a write or a drain.
    link->close();
    EXPECT_FALSE(link->is_open());
    io_.run_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(link->errors.empty());
    EXPECT_EQ(link->writes, 0);
    EXPECT_EQ(link->drained, 0);
}

TEST_F(ipc_link_test, AfterAWriteErrorLaterSendsWriteNothing)
{
    auto link = make_link(64);
    // With the peer closed, the first write fails with broken_pipe.
    peer_.close();
    link->async_send_message(message_of_size(10));
    io_.run_for(std::chrono::milliseconds(200));
    ASSERT_EQ(link->errors.size(), 1u);
    EXPECT_EQ(link->errors[0], asio::error::broken_pipe);
    // After that error, the second send does not even call before_send, and no new error is
    // reported.
    link->async_send_message(message_of_size(10));
    io_.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(link->sends, 1);
    EXPECT_EQ(link->errors.size(), 1u);
}

TEST_F(ipc_link_test, PeerClosingInsideAPayloadGivesEndOfFile)
{
    auto link = make_link(64);
    link->async_read_len();
    // Only the 4-byte length and 4 of the 13 payload bytes are sent before the peer closes, so the
    // read ends with eof and nothing is delivered.
    asio::write(peer_, asio::buffer(frame_of("whole payload").substr(0, 8)));
    peer_.close();
    io_.run_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(link->received.empty());
    ASSERT_EQ(link->errors.size(), 1u);
    EXPECT_EQ(link->errors[0], asio::error::eof);
}

TEST_F(ipc_link_test, ClosingOrThrowingInsideDeliveryStopsTheReceiveChain)
{
    auto link = make_link(64);
    link->on_message = [&] { throw std::runtime_error("owner failed"); };
    link->async_read_len();
    peer_sends(frame_of("one") + frame_of("two"));
    // The owner's exception escapes run_for after "one" has been recorded.
    EXPECT_THROW(io_.run_for(std::chrono::milliseconds(200)), std::runtime_error);
    io_.restart();
    link->on_message = [&] { link->close(); };
    // Running the loop again delivers nothing more, because the throw ended the receive chain:
    // "two" never reaches on_message and no error follows.
    io_.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(link->received, (std::vector<std::string>{"one"}));
    EXPECT_TRUE(link->errors.empty());
}

TEST_F(ipc_link_test, FramesReadTogetherAreDeliveredOnePerEventLoopTurn)
{
    auto link = make_link(64);
    // Stopping the loop in each delivery shows that frames already in the buffer are delivered one
    // per handler, not all at once.
    link->on_message = [&] { io_.stop(); };
    link->async_read_len();
    asio::write(peer_, asio::buffer(frame_of("one") + frame_of("two") + frame_of("three")));
    io_.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(link->received, (std::vector<std::string>{"one"}));
    io_.restart();
    io_.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(link->received, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ipc_link_test, LargeReadArrayIsGivenBackAndSmallOneReused)
{
    // Five 100-byte frames share one read array, while the 5 MiB frame needs a far larger one,
    // which is given back after its delivery.
    auto link = make_link(64 * 1024 * 1024);
    link->async_read_len();
    std::string stream;
    for (int i = 0; i < 5; ++i)
        stream += frame_of(std::string(100, 'a' + i));
    stream += frame_of(std::string(5 * 1024 * 1024, 'z'));
    peer_sends(stream);
    link->on_message = [&] {
        // Closing in the sixth delivery ends reading once the large payload is in.
        if (link->received.size() == 6)
            link->close();
    };
    io_.run_for(std::chrono::seconds(5));
    ASSERT_EQ(link->received.size(), 6u);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(link->read_arrays[i], link->read_arrays[0]);
    EXPECT_EQ(link->payload_sizes, (std::vector<std::size_t>{100, 100, 100, 100, 100, 5 * 1024 * 1024}));
    // Zero capacity and a null array show the 5 MiB array was given back rather than kept for the
    // next read.
    EXPECT_EQ(link->receive_buffer().buffer().capacity(), 0u);
    EXPECT_EQ(link->receive_buffer().buffer().data(), nullptr);
}

} // namespace
