#pragma once
// A test's peer on the daemon's sockets: a plain non-blocking Unix socket that
// writes frames (or raw bytes) and polls for replies while the test runs the
// daemon's event loop.

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

class ipc_test_client_t {
public:
    // Connects to the socket at `path`; fails the test when it cannot.
    explicit ipc_test_client_t(const std::string& path);
    ~ipc_test_client_t();

    bool connected() const { return fd_ >= 0; }
    // Writes one frame holding the message.
    void send(const google::protobuf::Message& message);
    // Writes the bytes as they are.
    void send_raw(const std::string& bytes);
    // A frame header announcing `length` bytes.
    static std::string length_prefix(std::uint32_t length);

    // Reads what has arrived; true when a whole frame has been parsed into
    // `message` (the frame is consumed).
    bool try_read(google::protobuf::Message& message);
    // True once the daemon has closed the connection.
    bool closed();

private:
    void fill();

    int fd_ = -1;
    bool eof_ = false;
    std::string buffer_;
};
