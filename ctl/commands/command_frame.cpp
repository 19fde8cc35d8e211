#include "ctl/commands/command_frame.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "common/log.h"

namespace po = boost::program_options;

po::options_description oc_command_options(const std::string& caption)
{
    const unsigned line_length = po::options_description::m_default_line_length;
    return po::options_description(caption, line_length, line_length / 2);
}

po::variables_map oc_parse_command(const po::options_description& options, const std::string& positional, int argc,
                                   char* const* argv, int max_positional)
{
    po::options_description all;
    all.add(options);
    all.add_options()
        ("_command", po::value<std::string>(), "command")
        (positional.c_str(), po::value<std::vector<std::string>>(), "arguments")
        ("help,h", "display help for the command");
    po::positional_options_description order;
    order.add("_command", 1).add(positional.c_str(), max_positional);
    const int style = po::command_line_style::unix_style | po::command_line_style::long_case_insensitive;
    po::variables_map values;
    po::store(po::command_line_parser(argc, const_cast<char**>(argv)).options(all).positional(order).style(style).run(),
              values);
    po::notify(values);
    return values;
}

std::vector<std::string> oc_positional(const po::variables_map& values, const std::string& positional)
{
    if (!values.count(positional))
        return {};
    return values[positional].as<std::vector<std::string>>();
}

void oc_handle_help(const po::variables_map& values, const po::options_description& options,
                    const std::string& environment_help)
{
    if (!values.count("help"))
        return;
    std::ostringstream text;
    text << options;
    if (!environment_help.empty())
        text << '\n' << environment_help;
    std::string help = text.str();
    if (!help.empty() && help.back() == '\n')
        help.pop_back();
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, help);
    std::exit(0);
}

void oc_handle_debug(bool debug)
{
    if (debug)
        cf_log_t::level_ = cf_log_t::Debug;
}
