/*
 * Parses argv into a variables map against five options and resolves the program's own path before
 * parsing. Each accessor then answers from the map, applying its default when it is read. Any
 * parse or validation failure is logged and turned into the bare code EC_BAD_CONFIG.
 */
#include "vadodor/command_line.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>

#include "common/log.h"
#include "error.pb.h"

namespace po = boost::program_options;

namespace {

// The help uses the library's default width, and the constructor keeps at least half of it for the
// description column.
const unsigned line_length = po::options_description::m_default_line_length;

std::string canonical_program(int argc, const char* const* argv)
{
    // With no argv[0] there is nothing to resolve, so the path stays empty.
    if (argc < 1)
        return {};
    // Throws when the working directory cannot be determined.
    boost::filesystem::path base = boost::filesystem::current_path();
    boost::system::error_code error;
    // argv[0] is resolved against the working directory. A bare name that was found on the search
    // path does not exist there, so the error yields an empty string.
    boost::filesystem::path path = boost::filesystem::canonical(argv[0], base, error);
    return error ? std::string() : path.string();
}

} // namespace

cf_command_line_t::cf_command_line_t(int argc, const char* const* argv)
    : exe_path_(canonical_program(argc, argv)),
      description_("Command line options", line_length, line_length / 2)
{
    // No defaults here: the accessors supply them, so the help shows none.
    description_.add_options()
        ("help,h", "print help message and exit")
        ("version,v", "print version and exit")
        ("config,c", po::value<std::string>(), "config file location")
        ("daemonize,d", "run as a daemon")
        ("pid-file,p", po::value<std::string>(), "pid-file location");
    try {
        // long_case_insensitive lets "--Config" match, and the default style also accepts a unique
        // prefix such as "--pid".
        auto style = po::command_line_style::default_style | po::command_line_style::long_case_insensitive;
        // An empty positional description makes any stray word an error
        // instead of being dropped unseen.
        po::store(po::command_line_parser(argc, argv)
                      .options(description_)
                      .positional(po::positional_options_description())
                      .style(style)
                      .run(),
                  values_);
        po::notify(values_);
        std::string pid_path = pid_file();
        // The PID file must be absolute: "run/x.pid" throws and "/run/x.pid" passes. An empty
        // value means no PID file.
        if (!pid_path.empty() && !boost::filesystem::path(pid_path).has_root_directory())
            throw std::runtime_error("invalid value for option --pid-file");
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, std::string("Command line: ") + error.what());
        // The catch also takes the runtime_error above, so a relative pid-file is reported like
        // any parse error.
        throw ox::EC_BAD_CONFIG;
    }
}

bool cf_command_line_t::help() const
{
    return values_.count("help") > 0;
}

bool cf_command_line_t::version() const
{
    return values_.count("version") > 0;
}

bool cf_command_line_t::daemonize() const
{
    return values_.count("daemonize") > 0;
}

std::string cf_command_line_t::config() const
{
    // count guards the lookup, since as<> on an absent option would throw.
    return values_.count("config") ? values_["config"].as<std::string>() : "/etc/opt/orvex/orvex.ini";
}

std::string cf_command_line_t::pid_file() const
{
    return values_.count("pid-file") ? values_["pid-file"].as<std::string>() : std::string();
}

void cf_command_line_t::print_help(std::ostream& out) const
{
    out << description_ << std::endl;
}
