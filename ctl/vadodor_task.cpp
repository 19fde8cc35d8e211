/*
 * Runs the private daemon as a child task inside the task's private directory. prepare writes the
 * generated INI file and creates "run". command_line points the executable at that file, and
 * environment replaces a TMPDIR that is unusable. ini_text builds the INI from the given paths and
 * the environment defaults, quoting each path-like value so that it reads back whole, and gives
 * every idle section an empty ExePath.
 */
#include "ctl/vadodor_task.h"

#include <unistd.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/full_io.h"
#include "common/lex_convert.h"
#include "common/lex_quote.h"
#include "ctl/env_defaults.h"

namespace {

const char* const ini_name = "orvex.ini";

// Components that the private daemon must not start: their ExePath stays empty.
const char* const idle_sections[] = {
    "Update", "HQAgent", "RedIdovo", "HTTPD",     "SNMPD",       "ClamD",       "ICAPD",
    "SMBWarden", "GateD", "MailD",   "LookupD",   "CloudD",      "VPND",        "MeshD",
    "MacWarden", "MacFirewall", "LinuxWarden", "NSS", "LinuxFirewall",
};

// The value as the daemon's INI reader takes it back: between double quotes,
// each double quote doubled. A value that no INI line can hold (CR, LF, NUL:
// a line break would start lines of its own) is refused with
// EC_INVALID_OPTION_VALUE and `source`, the variable or option it came from.
std::string ini_value(const char* source, const std::string& value)
{
    // When the lexer refuses a value by throwing system_error, the error is replaced by one that
    // names source. The message then tells which variable or option carried the bad text.
    try {
        return cf_lex_quote(cf_lex_value_text({value}));
    } catch (const boost::system::system_error&) {
        throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_OPTION_VALUE), source);
    }
}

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
                                        const std::string& temp_dir, const std::string& public_socket, bool debug)
{
    oc_env_defaults_t environment;
    // Only the LogLevel keys of Root and FileCheck follow component_level. DefaultLogLevel is
    // NOTICE rather than WARNING when debug is off.
    const std::string component_level = debug ? "DEBUG" : "WARNING";
    std::string text = "[Root]\n"
                       "Log = Stderr\n"
                       "LogLevel = " + component_level + "\n"
                       "PublicSocketPath = " + ini_value("Root.PublicSocketPath", public_socket) + "\n"
                       "AdminSocketPath = \n"
                       "CoreEnginePath = " + ini_value("ORV_CORE_ENGINE", environment.core_engine()) + "\n"
                       "VirusBaseDir = " + ini_value("ORV_VIRUS_BASE", environment.virus_base()) + "\n"
                       "RunDir = " + ini_value("Root.RunDir", run_dir) + "\n"
                       "VarLibDir = " + ini_value("Root.VarLibDir", lib_dir) + "\n"
                       // Not the daemon's own guess from TMPDIR, which may be
                       // unusable or a directory that others can write.
                       "TempDir = " + ini_value("Root.TempDir", temp_dir) + "\n"
                       "DefaultLogLevel = " + (debug ? "DEBUG" : "NOTICE") + "\n"
                       "[ScanEngine]\n"
                       "ExePath = " + ini_value("ORV_SCAN_ENGINE_EXE", environment.scan_engine_exe()) + "\n";
    // MaxForks and MaxForksPerFile are written unquoted, exactly as the environment defaults give
    // them, and each key is left out when its value is empty.
    if (!environment.max_forks().empty())
        text += "MaxForks = " + environment.max_forks() + "\n";
    if (!environment.max_forks_per_file().empty())
        text += "MaxForksPerFile = " + environment.max_forks_per_file() + "\n";
    text += "[FileCheck]\n"
            "ExePath = " + ini_value("ORV_FILE_CHECK_EXE", environment.file_check_exe()) + "\n"
            "LogLevel = " + component_level + "\n";
    for (const char* section : idle_sections)
        text += std::string("[") + section + "]\nExePath =\n";
    return text;
}

void oc_vadodor_task_t::prepare()
{
    std::string ini_path = dir().file(ini_name);
    // ini_text runs before the file is created, so a refused value leaves no file behind. The
    // private directory itself serves as the daemon's TempDir.
    std::string text = ini_text(dir().file("run"), dir().file("lib"), dir().path(), public_socket_path(), debug_);
    int fd = dir().create_file(ini_name, 0400);
    boost::system::error_code error;
    // The descriptor is closed whether or not the write succeeded, and the write error is thrown
    // only after the close.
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

std::vector<std::string> oc_vadodor_task_t::environment() const
{
    std::vector<std::string> entries = oc_task_t::environment();
    boost::system::error_code unusable;
    // Only the error is used: temp_directory_path fails when TMPDIR, or the fallback it would use,
    // does not name a directory.
    boost::filesystem::temp_directory_path(unusable);
    if (unusable) {
        // Every existing TMPDIR entry is removed before the new one is added, so the child sees
        // exactly one.
        std::erase_if(entries, [](const std::string& entry) { return entry.starts_with("TMPDIR="); });
        entries.push_back("TMPDIR=" + dir().path());
    }
    return entries;
}
