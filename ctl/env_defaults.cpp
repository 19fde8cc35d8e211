/*
 * Reads the tool's ORV_* environment variables once, at construction, and serves them as checked
 * paths, fork limits and help texts, with defaults for any variable that is unset. Four option
 * groups are built: the connection sockets, the scan-engine settings, the autonomous group that
 * embeds the scan-engine one, and the union of all. Only the union drives the environment parse.
 * The path getters rerun the ownership check on each call.
 */
#include "ctl/env_defaults.h"

#include <iomanip>
#include <sstream>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "ctl/owned_path.h"

namespace po = boost::program_options;

namespace {

// Each group wraps its help at the library's default width, keeping half of that width as the
// least width of the description column.
const unsigned line_length = po::options_description::m_default_line_length;

std::string group_help(const char* heading, const po::options_description& group)
{
    std::ostringstream out;
    out << heading << '\n';
    for (const auto& option : group.options())
        out << "  " << std::left << std::setw(23) << option->long_name() << option->description() << '\n';
    return out.str();
}

} // namespace

oc_env_defaults_t::oc_env_defaults_t()
    : connection_(line_length, line_length / 2),
      scan_engine_(line_length, line_length / 2),
      vadodor_(line_length, line_length / 2),
      all_(line_length, line_length / 2)
{
    connection_.add_options()
        ("ORV_ADMIN_SOCKET", po::value<std::string>()->default_value("/var/run/.orvex.admin"),
         "the value of Root.AdminSocketPath")
        ("ORV_PUBLIC_SOCKET", po::value<std::string>()->default_value("/var/run/.orvex.public"),
         "the value of Root.PublicSocketPath");
    scan_engine_.add_options()
        ("ORV_CORE_ENGINE", po::value<std::string>()->default_value("/var/opt/orvex/lib/orvex32.dll"),
         "path to Core Engine (orvex32.dll)")
        ("ORV_VIRUS_BASE", po::value<std::string>()->default_value("/var/opt/orvex/bases"),
         "antivirus databases directory")
        ("ORV_MAX_FORKS", po::value<unsigned>()->default_value(0), "limit number of scan processes")
        ("ORV_MAX_FORKS_PER_FILE", po::value<unsigned>()->default_value(0),
         "limit number of scan processes per file")
        ("ORV_SCAN_ENGINE_EXE", po::value<std::string>()->default_value("/opt/orvex/bin/orvex-se"),
         "path to ScanEngine executable");
    // The autonomous group takes the scan-engine options in, so all_ gets them through it exactly
    // once and autonomous_help lists them as well.
    vadodor_.add(scan_engine_);
    vadodor_.add_options()
        ("ORV_FILE_CHECK_EXE", po::value<std::string>()->default_value("/opt/orvex/bin/orvex-filecheck"),
         "path to FileCheck executable")
        ("ORV_VADODOR_EXE", po::value<std::string>()->default_value("/opt/orvex/bin/orvex-configd"),
         "path to VadodoR executable");
    all_.add(connection_).add(vadodor_);

    // Only all_ is parsed, so a variable outside every group maps to an empty name and is skipped.
    // A variable that is unset takes its default when stored.
    po::store(po::parse_environment(all_, [this](const std::string& name) { return option_for_envvar(name); }),
              values_);
    po::notify(values_);
}

std::string oc_env_defaults_t::option_for_envvar(const std::string& name) const
{
    for (const auto& option : all_.options())
        if (option->long_name() == name)
            return name;
    return {};
}

std::string oc_env_defaults_t::text(const char* name) const
{
    // Every option has a default, so the entry always exists. as<std::string> fits only the string
    // options; the unsigned limits must go through limit().
    return values_[name].as<std::string>();
}

std::string oc_env_defaults_t::owned_path(const char* name) const
{
    std::string path = text(name);
    oc_check_path_closed(path, name);
    return path;
}

std::string oc_env_defaults_t::limit(const char* name) const
{
    unsigned value = values_[name].as<unsigned>();
    // ORV_MAX_FORKS=4 gives "4"; when it is unset, the default 0 gives "", which means no limit.
    return value == 0 ? std::string() : std::to_string(value);
}

std::string oc_env_defaults_t::admin_socket() const { return owned_path("ORV_ADMIN_SOCKET"); }
std::string oc_env_defaults_t::public_socket() const { return owned_path("ORV_PUBLIC_SOCKET"); }
std::string oc_env_defaults_t::core_engine() const { return owned_path("ORV_CORE_ENGINE"); }
std::string oc_env_defaults_t::virus_base() const { return owned_path("ORV_VIRUS_BASE"); }
std::string oc_env_defaults_t::scan_engine_exe() const { return owned_path("ORV_SCAN_ENGINE_EXE"); }
std::string oc_env_defaults_t::file_check_exe() const { return owned_path("ORV_FILE_CHECK_EXE"); }
std::string oc_env_defaults_t::vadodor_exe() const { return owned_path("ORV_VADODOR_EXE"); }
std::string oc_env_defaults_t::max_forks() const { return limit("ORV_MAX_FORKS"); }
std::string oc_env_defaults_t::max_forks_per_file() const { return limit("ORV_MAX_FORKS_PER_FILE"); }

std::string oc_env_defaults_t::connection_help() const
{
    return group_help("Environment variables for connection:", connection_);
}

std::string oc_env_defaults_t::scan_engine_help() const
{
    return group_help("Environment variables for autonomous mode:", scan_engine_);
}

std::string oc_env_defaults_t::autonomous_help() const
{
    // Same heading as scan_engine_help, but this group also lists the FileCheck and VadodoR paths.
    return group_help("Environment variables for autonomous mode:", vadodor_);
}
