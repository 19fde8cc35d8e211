// The buffered I/O over a real TCP connection on the loopback address, and
// the one-shot timer.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "loopback.h"
#include "ssh/buffered_io.h"
#include "ssh/socket_impl.h"
#include "ssh/timer_impl.h"
#include "ssh/trace.h"

namespace ox::ssh::io {
namespace {

using test::run_until;

// Records every delegate call in arrival order. Payloads from receive and receive_until share one
// list, while found gets an entry only for receive_until calls.
struct recorder_t : buffered_io_t::delegate_t {
    std::vector<std::string> received;
    std::vector<bool> found;
    boost::system::error_code error;
    int write_completions = 0;

    // Copies the n bytes into a string, so later checks do not depend on the buffer behind data.
    void on_receive(unsigned char* data, std::size_t n) override { received.emplace_back(data, data + n); }
    void on_receive_until(bool was_found, unsigned char* data, std::size_t n) override
    {
        found.push_back(was_found);
        received.emplace_back(data, data + n);
    }
    // Keeps only the latest error. Tests check it as a boolean to see whether any arrived.
    void on_error(const boost::system::error_code& e) override { error = e; }
    void on_write_complete() override { ++write_completions; }
};

class SshBufferedIo : public ::testing::Test {
protected:
    // Declaration order matters: link and delegate must exist before io is built from them, and io
    // is destroyed first because members are destroyed in reverse order.
    boost::asio::io_context loop;
    test::loopback_t link{loop};
    recorder_t delegate;
    std::shared_ptr<buffered_io_t> io = make(link, 65536);

    // Moves the client end out of ends into the socket wrapper, so each loopback_t can back only
    // one buffered_io_t. The size is the buffer capacity that later requests are checked against.
    std::shared_ptr<buffered_io_t> make(test::loopback_t& ends, std::size_t size)
    {
        auto made = buffered_io_t::create(loop, std::make_unique<socket_impl_t>(std::move(ends.client)), size);
        made->set_delegate(&delegate);
        return made;
    }

    // A blocking write on the server end. The bytes reach the client socket whether or not a
    // receive is pending.
    void peer_writes(const std::string& bytes) { boost::asio::write(link.server, boost::asio::buffer(bytes)); }
    // Gives the loop a short while in which nothing must happen.
    void settle()
    {
        // restart is needed because an earlier run leaves the loop stopped once it runs out of
        // work or time.
        loop.restart();
        loop.run_for(std::chrono::milliseconds(20));
    }
};

TEST_F(SshBufferedIo, BufferedBytesAreDeliveredOnTheNextTurnNotInsideTheCall)
{
    peer_writes("abcdef");
    // Asks for 2 of the 6 bytes. "ab" is delivered through the loop, not synchronously.
    io->receive(2, false);
    run_until(loop, [&] { return delegate.received.size() == 1; });
    // The first socket read brought all six bytes: the rest is buffered.
    io->receive(4, false);
    // A synchronous delivery would already show size 2 here, since the four bytes are waiting in
    // the buffer.
    EXPECT_TRUE(delegate.received.size() == 1) << "not from inside receive()";
    run_until(loop, [&] { return delegate.received.size() == 2; });
    EXPECT_EQ(delegate.received, (std::vector<std::string>{"ab", "cdef"}));
}

TEST_F(SshBufferedIo, PeekLeavesTheBytesForTheNextRequest)
{
    peer_writes("0123456789");
    // With peek true, the 8 bytes are delivered but stay in the buffer, so the next receive(8)
    // starts again at "0".
    io->receive(8, true);
    run_until(loop, [&] { return delegate.received.size() == 1; });
    io->receive(8, false);
    run_until(loop, [&] { return delegate.received.size() == 2; });
    // Only "89" remain after the 8 consumed bytes, so asking for exactly 2 completes.
    io->receive(2, false);
    run_until(loop, [&] { return delegate.received.size() == 3; });
    EXPECT_EQ(delegate.received, (std::vector<std::string>{"01234567", "01234567", "89"}));
}

TEST_F(SshBufferedIo, ReadUntilFindsADelimiterSplitAcrossSocketReads)
{
    std::vector<std::string> lines;
    // The trace line is the only sign that the first socket read took place. Waiting on it
    // guarantees that "\r" and "\n" arrive in separate reads.
    set_debug_handler([&](const std::string& line) { lines.push_back(line); });
    set_debug_level(trace_io, 2);
    io->receive_until(255, "\r\n");
    // "SSH-2.0-x\r" is exactly 10 bytes, which matches the trace line awaited below.
    peer_writes("SSH-2.0-x\r");
    run_until(loop, [&] { return std::find(lines.begin(), lines.end(), "IO: read 10 bytes from socket") != lines.end(); });
    set_debug_handler(nullptr);
    set_debug_levels(0);
    // Only the "\r" half of the delimiter has arrived, so nothing may be delivered yet.
    EXPECT_TRUE(delegate.received.empty());
    peer_writes("\nrest");
    run_until(loop, [&] { return delegate.received.size() == 1; });
    // The delivered line includes the delimiter itself.
    EXPECT_EQ(delegate.received[0], "SSH-2.0-x\r\n");
    EXPECT_TRUE(delegate.found[0]);
    io->receive(4, false);
    run_until(loop, [&] { return delegate.received.size() == 2; });
    EXPECT_EQ(delegate.received[1], "rest") << "only the line is consumed";
}

TEST_F(SshBufferedIo, ReadUntilDeliversExactlyTheMaximumWithoutADelimiter)
{
    // 21 bytes: twenty x followed by a newline at position 21.
    peer_writes(std::string(20, 'x') + "\n");
    io->receive_until(10, "\n");
    run_until(loop, [&] { return delegate.received.size() == 1; });
    EXPECT_FALSE(delegate.found[0]);
    // No delimiter lies in the first 10 bytes, so exactly 10 are consumed and found is false.
    EXPECT_EQ(delegate.received[0], std::string(10, 'x'));
    io->receive_until(10, "\n");
    run_until(loop, [&] { return delegate.received.size() == 2; });
    // The second ten x end at byte 20. The newline at byte 21 lies beyond this request's maximum
    // of 10.
    EXPECT_FALSE(delegate.found[1]) << "a delimiter just past the maximum is not found";
    io->receive_until(10, "\n");
    run_until(loop, [&] { return delegate.received.size() == 3; });
    EXPECT_TRUE(delegate.found[2]);
    // The third request starts at the newline, so it is found at once and the result holds only
    // the delimiter.
    EXPECT_EQ(delegate.received[2], "\n");
}

TEST_F(SshBufferedIo, DataIsMovedToTheFrontWhenARequestWouldRunPastTheEnd)
{
    test::loopback_t small_link(loop);
    // A capacity of 16 forces compaction: 12 bytes arrive and 10 are consumed, leaving "AB" at
    // offsets 10 and 11.
    io = make(small_link, 16);
    auto peer_writes = [&](const std::string& bytes) {
        boost::asio::write(small_link.server, boost::asio::buffer(bytes));
    };
    peer_writes("0123456789AB");
    io->receive(10, false);
    run_until(loop, [&] { return delegate.received.size() == 1; });
    // 10 + 8 = 18 would exceed 16, so the two leftover bytes must move to the front before
    // "CDEFGH" can be read in after them.
    io->receive(8, false);
    peer_writes("CDEFGH");
    run_until(loop, [&] { return delegate.received.size() == 2; });
    EXPECT_EQ(delegate.received[1], "ABCDEFGH");
    // 17 exceeds the capacity of 16, so no compaction could serve it and the request throws at
    // once.
    EXPECT_THROW(io->receive(17, false), std::length_error);
}

TEST_F(SshBufferedIo, PeerClosingIsAnErrorAndEndsDelivery)
{
    // Requests 4 bytes, but only 2 arrive before the peer closes.
    io->receive(4, false);
    peer_writes("ab");
    link.server.close();
    run_until(loop, [&] { return bool(delegate.error); });
    EXPECT_EQ(delegate.error, boost::asio::error::eof);
    // The partial "ab" is not delivered; the eof error takes its place.
    EXPECT_TRUE(delegate.received.empty());
}

TEST_F(SshBufferedIo, StopWritesQueuedOutputBeforeClosing)
{
    // Several megabytes cannot leave in one write: stop() comes while one is in progress.
    const std::string big(4 << 20, 'z');
    // 4 MiB (4 << 20) keeps a write in flight, so stop() below runs while a write is pending and
    // "tail" is still queued.
    io->send(big);
    io->send("tail");
    io->stop();
    std::string got;
    boost::system::error_code error;
    // Drains whatever is available on each turn. read_some does not block here because available()
    // is checked first.
    run_until(loop, [&] {
        char chunk[65536];
        while (link.server.available() > 0)
            got.append(chunk, link.server.read_some(boost::asio::buffer(chunk), error));
        return got.size() == big.size() + 4;
    });
    EXPECT_EQ(got.substr(got.size() - 4), "tail");
    // Non-blocking reads keep failing until the client's close arrives as eof. This shows that
    // stop() closed the socket only after the data had left.
    run_until(loop, [&] {
        char byte;
        link.server.non_blocking(true);
        link.server.read_some(boost::asio::buffer(&byte, 1), error);
        return error == boost::asio::error::eof;
    });
    // Writes that finish after stop() report nothing to the delegate.
    EXPECT_EQ(delegate.write_completions, 0) << "no delegate call after stop()";
}

TEST_F(SshBufferedIo, StopWhenIdleClosesAtOnceAndWriteCompletionIsReported)
{
    io->send("hello");
    // A write that completes before stop() is reported exactly once.
    run_until(loop, [&] { return delegate.write_completions == 1; });
    io->stop();
    std::string got(5, '\0');
    // Reads exactly the 5 bytes. The next read must then see eof, because a stop with nothing
    // queued closes at once.
    boost::asio::read(link.server, boost::asio::buffer(got.data(), got.size()));
    EXPECT_EQ(got, "hello");
    char byte;
    boost::system::error_code error;
    link.server.read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::eof);
    // A receive after stop is ignored; settle gives it time to show if it were not.
    io->receive(1, false);
    settle();
    EXPECT_TRUE(delegate.received.empty()) << "stopped is final";
}

TEST(SshTimer, OnlyTheLatestStartRuns)
{
    boost::asio::io_context loop;
    timer_impl_t timer(loop);
    std::vector<int> fired;
    // Starting the timer again replaces the pending callback, so the 5 ms one must never run.
    timer.start(5, [&] { fired.push_back(1); });
    timer.start(30, [&] { fired.push_back(2); });
    run_until(loop, [&] { return !fired.empty(); });
    run_until(loop, [] { return true; }, std::chrono::milliseconds(50));
    EXPECT_EQ(fired, (std::vector<int>{2}));

    // The largest possible delay is replaced by a 1 ms one, so only 4 is added and fired ends as
    // {2, 4}.
    timer.start(std::numeric_limits<std::int64_t>::max(), [&] { fired.push_back(3); });
    timer.start(1, [&] { fired.push_back(4); });
    run_until(loop, [&] { return fired.size() == 2; });
    EXPECT_EQ(fired.back(), 4);
}

TEST(SshTimer, DestroyingTheTimerDropsItsCallback)
{
    boost::asio::io_context loop;
    bool fired = false;
    {
        timer_impl_t timer(loop);
        // The timer goes out of scope before the loop runs. Its pending wait is dropped, and the
        // lambda's reference to fired is never used.
        timer.start(1, [&] { fired = true; });
    }
    loop.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fired);
}

} // namespace
} // namespace ox::ssh::io
