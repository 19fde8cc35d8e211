#pragma once
// The environment variables of the tool, with their defaults and help texts.
// Each command builds its own object when it needs a value or a help text.

#include <string>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

class oc_env_defaults_t {
public:
    // Reads the process environment. Throws the option library's error for a
    // fork limit that is not an unsigned number.
    oc_env_defaults_t();

    // The name mapper of the environment parser: `name` itself when it is one
    // of the tool's variables (exactly, with case), else "" (ignored).
    std::string option_for_envvar(const std::string& name) const;

    // The paths of the executables, the core engine, the virus bases and the
    // sockets that the tool or its private children use. As root each is
    // refused when it, a directory on the way or a link followed there belongs
    // to another user or may be written by group or others
    // (oc_check_path_closed): a user's environment must not lead root's tool
    // to the user's program, data or server. Throws
    // boost::system::system_error EPERM whose text starts with the variable's
    // name.
    std::string admin_socket() const;
    std::string public_socket() const;
    std::string core_engine() const;
    std::string scan_engine_exe() const;
    std::string file_check_exe() const;
    std::string vadodor_exe() const;
    std::string virus_base() const;
    // "" for 0 (no limit), else the number in decimal.
    std::string max_forks() const;
    std::string max_forks_per_file() const;

    // "Environment variables for connection:" and the socket variables.
    std::string connection_help() const;
    // "Environment variables for autonomous mode:" and the ScanEngine variables.
    std::string scan_engine_help() const;
    // "Environment variables for autonomous mode:" and every autonomous variable.
    std::string autonomous_help() const;

private:
    std::string text(const char* name) const;
    std::string owned_path(const char* name) const;
    std::string limit(const char* name) const;

    boost::program_options::options_description connection_;
    boost::program_options::options_description scan_engine_;
    boost::program_options::options_description vadodor_;
    boost::program_options::options_description all_;
    boost::program_options::variables_map values_;
};
