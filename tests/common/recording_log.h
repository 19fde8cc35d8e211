#pragma once
// A sink that keeps every line it is given, for tests of the dispatcher.

#include <string>
#include <vector>

#include "common/log.h"

class recording_log_t : public cf_log_t {
public:
    void write(level_t level, const std::string& text) override
    {
        lines.push_back(std::string(cf_log_level_name(level)) + ": " + text);
    }
    void write_child(const std::string& name, pid_t pid, const std::string& text) override
    {
        lines.push_back("child " + name + "-" + std::to_string(pid) + ": " + text);
    }
    void out_of_memory() noexcept override {}

    std::vector<std::string> lines;
};
