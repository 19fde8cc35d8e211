/*
 * Exercises cf_read_all and cf_write_all over a pipe: a read that ends early reports an unexpected
 * end of file, system failures carry their errno, zero-length calls succeed, and a write
 * interrupted by a signal is resumed so the whole count still arrives. Each test gets a fresh
 * pipe, with SIGPIPE ignored for its duration and the previous action restored in TearDown. Both
 * overloads are checked: one fills an error_code and the other throws.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/full_io.h"

namespace {

// Counted by the SIGUSR1 handler; it is atomic so the increment in the handler and the read in the
// test body agree.
std::atomic<int> interruptions{0};

class full_io_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A write after the reader has gone fails with EPIPE instead of ending the program.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &sigpipe_);
        ASSERT_EQ(::pipe(fds_), 0);
    }
    void TearDown() override
    {
        for (int fd : fds_) {
            if (fd >= 0)
                ::close(fd);
        }
        ::sigaction(SIGPIPE, &sigpipe_, nullptr);
    }
    // Setting the descriptor to -1 keeps TearDown from closing it a second time.
    void close_end(int& fd)
    {
        ::close(fd);
        fd = -1;
    }

    int fds_[2] = {-1, -1};
    struct sigaction sigpipe_ = {};
};

TEST_F(full_io_test, ReadStoppingShortIsUnexpectedEof)
{
    ASSERT_EQ(::write(fds_[1], "abc", 3), 3);
    close_end(fds_[1]);
    char buffer[8];
    boost::system::error_code ec;
    // Only 3 of the 8 requested bytes can come before end of file, so the read fails with the
    // library's own unexpected-eof code rather than a system error.
    cf_read_all(fds_[0], buffer, sizeof buffer, ec);
    EXPECT_EQ(ec, cf_make_error_code(ox::EC_UNEXPECTED_EOF));
    try {
        cf_read_all(fds_[0], buffer, sizeof buffer);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unexpected eof");
    }
}

TEST_F(full_io_test, FailuresCarryTheSystemError)
{
    char byte = 0;
    boost::system::error_code ec;
    // Descriptor -1 is never open, so read fails with EBADF.
    cf_read_all(-1, &byte, 1, ec);
    EXPECT_EQ(ec, boost::system::error_code(EBADF, boost::system::system_category()));
    close_end(fds_[0]);
    ec.clear();
    // With the read end closed and SIGPIPE ignored, write fails with EPIPE.
    cf_write_all(fds_[1], &byte, 1, ec);
    EXPECT_EQ(ec, boost::system::error_code(EPIPE, boost::system::system_category()));
    try {
        cf_write_all(fds_[1], &byte, 1);
        FAIL() << "no exception";
    } catch (const boost::system::system_error& error) {
        EXPECT_STREQ(error.what(), "write: Broken pipe");
    }
}

TEST_F(full_io_test, ZeroBytesSucceedAndWholeCountsArrive)
{
    boost::system::error_code ec;
    cf_write_all(fds_[1], "", 0, ec);
    cf_write_all(fds_[1], "12345678", 8);
    char buffer[8];
    // A zero-byte read returns at once without waiting, then the eight bytes written above arrive
    // whole.
    cf_read_all(fds_[0], buffer, 0, ec);
    cf_read_all(fds_[0], buffer, 8, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(std::string(buffer, 8), "12345678");
}

TEST_F(full_io_test, InterruptedFirstWriteIsRetried)
{
    struct sigaction count{};
    count.sa_handler = [](int) { ++interruptions; };
    struct sigaction previous;
    ::sigaction(SIGUSR1, &count, &previous);  // no SA_RESTART: the blocked write fails with EINTR

    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    // The nonblocking writes fill the pipe until one fails; back in blocking mode, the next write
    // must block until the reader drains the pipe.
    std::size_t filled = 0;
    char block[4096] = {};
    for (ssize_t n; (n = ::write(fds_[1], block, sizeof block)) > 0;)
        filled += static_cast<std::size_t>(n);
    ::fcntl(fds_[1], F_SETFL, 0);

    pthread_t writer = ::pthread_self();
    std::string tail;
    // The reader sleeps so the write below is already blocked, signals it once, sleeps again to
    // let the write restart, then reads all the filler bytes plus the ten new ones.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(writer, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string all;
        char chunk[4096];
        while (all.size() < filled + 10) {
            ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        // The ten bytes after the filler are the ones written by cf_write_all.
        tail = all.substr(filled);
    });
    cf_write_all(fds_[1], "0123456789", 10);
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    // One signal arrived during the blocked write and all ten bytes still came through, so the
    // EINTR was retried.
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(tail, "0123456789");
}

} // namespace
