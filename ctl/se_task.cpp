/*
 * Describes how the private scan engine is started: its socket path inside the task's directory
 * and its argument list. The arguments are built from the environment defaults each time
 * command_line is called.
 */
#include "ctl/se_task.h"

#include "ctl/env_defaults.h"

oc_se_task_t::oc_se_task_t(boost::asio::io_context& io, std::string exe, bool debug)
    : oc_task_t(io, "SE", "ScanEngine"), exe_(std::move(exe)), debug_(debug)
{
}

std::string oc_se_task_t::socket_path() const
{
    return dir().file(".orvex.se");
}

std::vector<std::string> oc_se_task_t::command_line() const
{
    oc_env_defaults_t environment;
    std::vector<std::string> arguments = {exe_, socket_path(), "--CoreEnginePath=" + environment.core_engine(),
                                          "--VirusBaseDir=" + environment.virus_base(), "--TempDir=" + dir().path()};
    // Each fork limit is passed only when the environment gives a non-empty value; otherwise no
    // such option appears.
    if (!environment.max_forks().empty())
        arguments.push_back("--MaxForks=" + environment.max_forks());
    if (!environment.max_forks_per_file().empty())
        arguments.push_back("--MaxForksPerFile=" + environment.max_forks_per_file());
    arguments.push_back(std::string("--LogLevel=") + (debug_ ? "DEBUG" : "NOTICE"));
    arguments.push_back("--Log=STDERR");
    return arguments;
}
