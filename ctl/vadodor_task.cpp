#include "ctl/vadodor_task.h"

#include <unistd.h>

#include <boost/filesystem/exception.hpp>

#include "common/full_io.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"

namespace {

const char* const ini_name = "orvex.ini";

// Components that the private daemon must not start: their ExePath stays empty.
const char* const idle_sections[] = {
    "Update", "HQAgent", "RedIdovo", "HTTPD",     "SNMPD",       "ClamD",       "ICAPD",
    "SMBWarden", "GateD", "MailD",   "LookupD",   "CloudD",      "VPND",        "MeshD",
    "MacWarden", "MacFirewall", "LinuxWarden", "NSS", "LinuxFirewall",
};

} // namespace

oc_vadodor_task_t::oc_vadodor_task_t(boost::asio::io_context& io, std::string exe, bool debug)
    : oc_task_t(io, "CD", "VadodoR"), exe_(std::move(exe)), debug_(debug)
{
}

std::string oc_vadodor_task_t::public_socket_path() const
{
    return dir().file(".public");
}

std::string oc_vadodor_task_t::ini_text(const std::string& run_dir, const std::string& lib_dir,
                                        const std::string& public_socket, bool debug)
{
    oc_env_defaults_t environment;
    const std::string component_level = debug ? "DEBUG" : "WARNING";
    std::string text = "[Root]\n"
                       "Log = Stderr\n"
                       "LogLevel = " + component_level + "\n"
                       "PublicSocketPath = " + oc_quoted(public_socket) + "\n"
                       "AdminSocketPath = \n"
                       "CoreEnginePath = " + oc_quoted(environment.core_engine()) + "\n"
                       "VirusBaseDir = " + oc_quoted(environment.virus_base()) + "\n"
                       "RunDir = " + oc_quoted(run_dir) + "\n"
                       "VarLibDir = " + oc_quoted(lib_dir) + "\n"
                       "DefaultLogLevel = " + (debug ? "DEBUG" : "NOTICE") + "\n"
                       "[ScanEngine]\n"
                       "ExePath = " + oc_quoted(environment.scan_engine_exe()) + "\n";
    if (!environment.max_forks().empty())
        text += "MaxForks = " + environment.max_forks() + "\n";
    if (!environment.max_forks_per_file().empty())
        text += "MaxForksPerFile = " + environment.max_forks_per_file() + "\n";
    text += "[FileCheck]\n"
            "ExePath = " + oc_quoted(environment.file_check_exe()) + "\n"
            "LogLevel = " + component_level + "\n";
    for (const char* section : idle_sections)
        text += std::string("[") + section + "]\nExePath =\n";
    return text;
}

void oc_vadodor_task_t::prepare()
{
    std::string ini_path = dir().file(ini_name);
    std::string text = ini_text(dir().file("run"), dir().file("lib"), public_socket_path(), debug_);
    int fd = dir().create_file(ini_name, 0400);
    boost::system::error_code error;
    cf_write_all(fd, text.data(), text.size(), error);
    ::close(fd);
    if (error)
        throw boost::filesystem::filesystem_error("write", ini_path, error);
    dir().create_directory("run");
}

std::vector<std::string> oc_vadodor_task_t::command_line() const
{
    return {exe_, "--config=" + dir().file(ini_name)};
}
