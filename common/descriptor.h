#pragma once
// Owning a file descriptor: closed on every way out of its scope.

#include <unistd.h>

#include <utility>

class cf_descriptor_t {
public:
    explicit cf_descriptor_t(int fd = -1) noexcept : fd_(fd) {}
    cf_descriptor_t(cf_descriptor_t&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    cf_descriptor_t& operator=(cf_descriptor_t&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~cf_descriptor_t()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};
