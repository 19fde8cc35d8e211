/*
 * Runs one unix_server_t per socket, and each hands every client's descriptor to a serve function.
 * That function reads frames until read_frame fails, records each request and writes the replies
 * scripted for its tag. One mutex guards the recorded requests, the followers list and every
 * write, so notify() never interleaves with a reply.
 */
#include "info_daemon.h"

#include <algorithm>

#include "standin_frame.h"

info_daemon_t::info_daemon_t(const std::string& dir)
    : public_path(dir + "/public"), admin_path(dir + "/admin"),
      public_(std::make_unique<unix_server_t>(public_path, [this](int fd) { serve_public(fd); })),
      admin_(std::make_unique<unix_server_t>(admin_path, [this](int fd) { serve_admin(fd); }))
{
}

info_daemon_t::~info_daemon_t()
{
    // The servers are reset first, while the mutex and lists their handlers use still exist.
    public_.reset();
    admin_.reset();
}

void info_daemon_t::notify(const ox::Vadodor2PublicMessage& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : followers_)
        write_frame(fd, message);
}

std::vector<ox::Public2VadodorMessage> info_daemon_t::public_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return public_requests_;
}

std::vector<ox::Admin2VadodorMessage> info_daemon_t::admin_requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return admin_requests_;
}

std::size_t info_daemon_t::followers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return followers_.size();
}

void info_daemon_t::serve_public(int fd)
{
    for (ox::Public2VadodorMessage request; read_frame(fd, request);) {
        std::lock_guard<std::mutex> lock(mutex_);
        public_requests_.push_back(request);
        if (auto replies = public_replies.find(request.tag()); replies != public_replies.end())
            for (const auto& reply : replies->second)
                write_frame(fd, reply);
        // Clients that follow a stream get what notify() sends afterwards.
        if (request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_STAT ||
            request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO)
            followers_.push_back(fd);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Once reading fails, every copy of the descriptor leaves the list, so notify() stops writing
    // to it.
    std::erase(followers_, fd);
}

void info_daemon_t::serve_admin(int fd)
{
    for (ox::Admin2VadodorMessage request; read_frame(fd, request);) {
        std::lock_guard<std::mutex> lock(mutex_);
        admin_requests_.push_back(request);
        if (auto replies = admin_replies.find(request.tag()); replies != admin_replies.end())
            for (const auto& reply : replies->second)
                write_frame(fd, reply);
    }
}
