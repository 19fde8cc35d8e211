#pragma once
// orvex-ctl run as a child process with its output in files.

#include <map>
#include <string>
#include <vector>

#include "tests/support/program.h"

using tool_result_t = program_result_t;

// orvex-ctl with `args` and this process's environment plus `env`, run
// through the command line `wrapper` (a program and its options) when one is given.
program_command_t tool_command(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                               const std::vector<std::string>& wrapper = {});

// orvex-ctl running with `input` on its standard input.
class tool_process_t : public program_process_t {
public:
    tool_process_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   const std::string& input = "", const std::vector<std::string>& wrapper = {});
};

// Runs orvex-ctl to its end.
tool_result_t run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                       const std::string& input = "");

// Runs orvex-ctl to its end as the user nobody (65534), through setpriv.
tool_result_t run_tool_as_nobody(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {});
