/*
 * Builds the orvex-ctl command line, with an optional wrapper program in front, and runs it as a
 * child through program_process_t. Callers either wait at once (run_tool, run_tool_as_nobody) or
 * keep a tool_process_t to inspect while it runs.
 */
#include "tool_process.h"

program_command_t tool_command(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& wrapper)
{
    // The wrapper's words come first, so the tool binary ORVEX_CTL becomes an argument of the
    // wrapper; with an empty wrapper argv starts with the tool itself.
    std::vector<std::string> argv = wrapper;
    argv.push_back(ORVEX_CTL);
    argv.insert(argv.end(), args.begin(), args.end());
    return program_command_t(argv, env);
}

tool_process_t::tool_process_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::string& input, const std::vector<std::string>& wrapper)
    : program_process_t(tool_command(args, env, wrapper), input)
{
}

tool_result_t run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const std::string& input)
{
    // The temporary process is waited on to its end, and only its result is returned.
    return tool_process_t(args, env, input).wait();
}

tool_result_t run_tool_as_nobody(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    // as_nobody with an empty command serves as the wrapper, so the tool and its arguments are
    // appended after it; no input is given.
    return tool_process_t(args, env, "", as_nobody({})).wait();
}
