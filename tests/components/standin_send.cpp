/*
 * Gives each descriptor its own mutex from one process-wide map, so writes on different sockets
 * never wait for each other.
 */
#include "standin_send.h"

#include <map>
#include <memory>
#include <mutex>

#include "standin_frame.h"

namespace {

std::mutex& lock_of(int fd)
{
    static std::mutex guard;
    // Kept for ever: descriptors are few and come back.
    static std::map<int, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<std::mutex>& mutex = locks[fd];
    if (!mutex)
        mutex = std::make_unique<std::mutex>();
    // The reference stays valid, since entries are never erased and unique_ptr keeps each mutex in
    // place.
    return *mutex;
}

} // namespace

void standin_send(int fd, const google::protobuf::Message& message)
{
    std::lock_guard<std::mutex> lock(lock_of(fd));
    write_frame(fd, message);
}
