#pragma once
// Redirects standard error into a temporary file for the lifetime of the object.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class stderr_capture_t {
public:
    stderr_capture_t()
        : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO))
    {
        ::dup2(::fileno(file_), STDERR_FILENO);
    }

    ~stderr_capture_t()
    {
        restore();
        std::fclose(file_);
    }

    // Everything written to standard error so far.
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
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};
