#pragma once
// Redirects one descriptor (standard output or error) into a temporary file
// for the lifetime of the object.

#include <unistd.h>

#include <cstdio>
#include <string>

class output_capture_t {
public:
    explicit output_capture_t(int fd) : fd_(fd), file_(std::tmpfile()), saved_(::dup(fd))
    {
        std::fflush(nullptr);
        ::dup2(::fileno(file_), fd_);
    }

    ~output_capture_t()
    {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        std::fclose(file_);
    }

    // Everything written so far.
    std::string text() const
    {
        std::string text;
        char chunk[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(::fileno(file_), chunk, sizeof chunk, at)) > 0; at += n)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fd_;
    std::FILE* file_;
    int saved_;
};
