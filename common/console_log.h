#pragma once

#include "common/log.h"

// The sink of standard error without time: "Warning: text", "maild-1234: text".
class cf_console_log_t : public cf_log_t {
public:
    void write(level_t level, const std::string& text) override;
    void write_child(const std::string& name, pid_t pid, const std::string& text) override;
    void out_of_memory() noexcept override;
};
