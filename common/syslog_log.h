#pragma once

#include <optional>

#include "common/log.h"

// The system log sink: every line goes to syslog with the identity and
// facility fixed when the sink is made, and the process id.
class cf_syslog_log_t : public cf_log_t {
public:
    // No identity lets the system log use the program name.
    cf_syslog_log_t(std::optional<std::string> ident, int facility);
    ~cf_syslog_log_t() override;

    cf_syslog_log_t(const cf_syslog_log_t&) = delete;
    cf_syslog_log_t& operator=(const cf_syslog_log_t&) = delete;

    // Opens the system log (openlog keeps a pointer to this sink's identity).
    void open() override;
    void write(level_t level, const std::string& text) override;
    void write_child(const std::string& name, pid_t pid, const std::string& text) override;
    void out_of_memory() noexcept override;

private:
    std::optional<std::string> ident_;
    int facility_;
};
