#pragma once
// The daemon's command line: help, version, config, daemonize and pid-file.
// Long options match without regard to case and by unique prefix.

#include <ostream>
#include <string>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

class cf_command_line_t {
public:
    // Parses and validates. Logs "Command line: <reason>" at Error and throws
    // the bare code 102 on any failure; throws a filesystem error when the
    // working directory cannot be determined.
    cf_command_line_t(int argc, const char* const* argv);

    bool help() const;
    bool version() const;
    bool daemonize() const;
    // The configured path, else "/etc/opt/orvex/orvex.ini".
    std::string config() const;
    // The given absolute path, else empty (no PID file).
    std::string pid_file() const;
    // The program's canonical path; empty when it could not be resolved (a bare
    // name found on the search path).
    const std::string& exe_path() const { return exe_path_; }

    // Writes the option descriptions, captioned "Command line options".
    void print_help(std::ostream& out) const;

private:
    std::string exe_path_;
    boost::program_options::options_description description_;
    boost::program_options::variables_map values_;
};
