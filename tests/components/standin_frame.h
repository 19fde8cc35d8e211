#pragma once
// Blocking frames on a descriptor, for the stand-in and the peers that tests play.

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <google/protobuf/message.h>

#include "common/full_io.h"

// Reads one frame into `message`; false at end of stream or on a bad frame.
inline bool read_frame(int fd, google::protobuf::Message& message)
{
    std::uint32_t length;
    boost::system::error_code error;
    cf_read_all(fd, &length, 4, error);
    if (error)
        return false;
    std::string bytes(length, '\0');
    cf_read_all(fd, bytes.data(), length, error);
    return !error && message.ParseFromString(bytes);
}

// Writes `message` as one frame; failures are ignored (the tool may be gone,
// and a socket whose peer is gone raises no SIGPIPE).
inline void write_frame(int fd, const google::protobuf::Message& message)
{
    std::string bytes = message.SerializeAsString();
    auto length = static_cast<std::uint32_t>(bytes.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    frame += bytes;
    for (std::size_t done = 0; done < frame.size();) {
        ssize_t sent = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == ENOTSOCK) {
            boost::system::error_code ignored;
            cf_write_all(fd, frame.data() + done, frame.size() - done, ignored);
            return;
        }
        if (sent <= 0)
            return;
        done += static_cast<std::size_t>(sent);
    }
}
