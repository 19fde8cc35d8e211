/*
 * Handles the command line of an executable that must not run on its own. Logging goes to the
 * console at Error level, only --help and --version are recognised, and every path ends the
 * process through exit.
 */
#include "common/standalone_main.h"

#include <cstdlib>
#include <iostream>

#include <boost/program_options.hpp>

#include "common/log.h"
#include "common/make_log.h"

void cf_standalone_main(const std::string& name, const std::string& version, int argc, char** argv)
{
    namespace po = boost::program_options;
    cf_log_t::level_ = cf_log_t::Error;
    cf_set_log(cf_make_console_log());

    po::options_description options("Command line options");
    options.add_options()
        ("help,h", "print help message and exit")
        ("version,v", "print version and exit");
    po::variables_map given;
    // Unix style with case-insensitive long names, so --VERSION works. An unknown option throws
    // from run() before any exit is reached.
    po::store(po::command_line_parser(argc, argv)
                  .options(options)
                  .style(po::command_line_style::unix_style | po::command_line_style::long_case_insensitive)
                  .run(),
              given);
    if (given.count("help")) {
        std::cout << options << std::endl;
        std::exit(0);
    }
    // With neither flag given, an empty command line included, the process exits with status 1.
    if (!given.count("version")) {
        std::cout << "Cannot run standalone. See " << name << "(1) for details." << std::endl;
        std::exit(1);
    }
    std::cout << name << " " << version << std::endl;
    std::exit(0);
}
