/*
 * unix_server_t owns a listening socket, an acceptor thread and one thread per connection. The
 * constructor binds and starts accepting; the destructor stops accepting and closes the listener,
 * then shuts down every connection so its serve call returns, and joins those threads before
 * closing their descriptors.
 */
#pragma once
// A Unix socket server on its own threads: every accepted connection is served
// by `serve` on a thread of its own until the server is destroyed, which also
// removes the socket file.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class unix_server_t {
public:
    using serve_t = std::function<void(int fd)>;

    unix_server_t(const std::string& path, serve_t serve) : path_(path), serve_(std::move(serve))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path longer than sun_path is cut to fit, and the zeroed address keeps it
        // null-terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ::unlink(path.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~unix_server_t()
    {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& thread : threads_)
            thread.join();
        for (int fd : connections_)
            ::close(fd);
    }

private:
    void accept_loop()
    {
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(fd);
            threads_.emplace_back([this, fd] { serve_(fd); });
        }
    }

    std::string path_;
    serve_t serve_;
    int listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
};
