#pragma once

#include <unistd.h>

#include <ctime>

#include "common/log.h"

// The sink of a descriptor (a log file, or standard error with time):
// "2019-Mar-27 23:30:00 [1234] Warning: text", "... [maild-77] text".
class cf_file_log_t : public cf_log_t {
public:
    using clock_t = std::time_t (*)();

    // Writes to `fd`, closing it at destruction when `owns_fd`; every line shows
    // `pid` (the process that made the sink) and the local time of `clock`.
    cf_file_log_t(int fd, bool owns_fd, pid_t pid = ::getpid(), clock_t clock = &now);
    ~cf_file_log_t() override;

    cf_file_log_t(const cf_file_log_t&) = delete;
    cf_file_log_t& operator=(const cf_file_log_t&) = delete;

    void write(level_t level, const std::string& text) override;
    void write_child(const std::string& name, pid_t pid, const std::string& text) override;
    void out_of_memory() noexcept override;

private:
    static std::time_t now();
    // "2019-Mar-27 23:30:00" in local time (UTC when the conversion fails).
    std::string time_text() const;

    int fd_;
    bool owns_fd_;
    pid_t pid_;
    clock_t clock_;
};
