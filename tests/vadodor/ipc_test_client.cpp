/*
 * Implements the test peer: the constructor connects a non-blocking Unix stream socket, send
 * frames a serialized message behind a four-byte length in host byte order, and send_raw pushes
 * bytes through partial writes. fill drains whatever has arrived into buffer_ and sets eof_;
 * try_read and closed both call it first, so frames and the end of the connection are seen only
 * when the test polls between turns of the daemon's loop.
 */
#include "ipc_test_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

ipc_test_client_t::ipc_test_client_t(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zero-initialized and at most size-1 bytes are copied, so the path stays
    // terminated; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A full backlog (a daemon busy with other clients) is waited out for up
    // to half a minute, as a blocking client would.
    int result;
    // Only EAGAIN is retried, at 10 ms a try for 3000 tries, about 30 s; any other error ends the
    // loop at once.
    for (int tries = 0; (result = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address)) < 0 &&
                        errno == EAGAIN && tries < 3000;
         ++tries)
        ::usleep(10000);
    if (result < 0) {
        ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
        ::close(fd_);
        // With fd_ at -1, connected() reports false and the destructor closes nothing a second
        // time.
        fd_ = -1;
    }
}

ipc_test_client_t::~ipc_test_client_t()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string ipc_test_client_t::length_prefix(std::uint32_t length)
{
    // The raw bytes of the integer: on a little-endian host, 40 gives "\x28\0\0\0".
    return std::string(reinterpret_cast<const char*>(&length), 4);
}

void ipc_test_client_t::send(const google::protobuf::Message& message)
{
    std::string payload = message.SerializePartialAsString();
    send_raw(length_prefix(payload.size()) + payload);
}

void ipc_test_client_t::send_raw(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process.
        ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written < 0 && errno == EAGAIN) {
            // The daemon reads only while the test runs its loop: a large frame
            // is written in the pieces that the socket takes.
            ::usleep(1000);
            continue;
        }
        ASSERT_GT(written, 0) << std::strerror(errno);
        done += written;
    }
}

void ipc_test_client_t::fill()
{
    char chunk[65536];
    for (;;) {
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            buffer_.append(chunk, got);
            continue;
        }
        // A zero read means the peer closed; any error other than EAGAIN or EINTR is also taken as
        // the end, while EINTR simply stops this drain.
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            eof_ = true;
        return;
    }
}

bool ipc_test_client_t::try_read(google::protobuf::Message& message)
{
    fill();
    if (buffer_.size() < 4)
        return false;
    std::uint32_t length;
    std::memcpy(&length, buffer_.data(), 4);
    // An incomplete frame stays buffered for a later call: a length of 40 needs 44 bytes in
    // buffer_.
    if (buffer_.size() < 4 + length)
        return false;
    bool parsed = message.ParseFromArray(buffer_.data() + 4, length);
    // The frame is dropped even when it fails to parse, so the next call starts at the following
    // frame.
    buffer_.erase(0, 4 + length);
    EXPECT_TRUE(parsed);
    return parsed;
}

bool ipc_test_client_t::closed()
{
    fill();
    return eof_;
}
