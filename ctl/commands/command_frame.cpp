/*
 * Shared helpers of the orvex-ctl commands. Each command builds its options with
 * oc_command_options and parses argv with oc_parse_command, which adds the command name, the
 * positional arguments and help. It then calls oc_handle_help and oc_handle_debug before
 * connecting, and finally runs its event loop with oc_run_loop. Parsing can also overwrite a
 * secret option's value in argv.
 */
#include "ctl/commands/command_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/log.h"
#include "ctl/output_watch.h"

namespace po = boost::program_options;

po::options_description oc_command_options(const std::string& caption)
{
    // The description column starts at half the default line width.
    const unsigned line_length = po::options_description::m_default_line_length;
    return po::options_description(caption, line_length, line_length / 2);
}

namespace {

// Overwrites, in argv, the value of every occurrence of the option `secret`.
// The parser keeps each option's tokens in command-line order; the value is
// the end of the option's last token ("--Secret=x", "-sx" or "x" after "-s").
void wipe_secret(const po::parsed_options& parsed, const std::string& secret, int argc, char* const* argv)
{
    // next walks argv only forward, from after the program name, so each token lookup resumes
    // where the previous one stopped.
    int next = 1;
    for (const po::option& option : parsed.options) {
        int last = -1;
        for (const std::string& token : option.original_tokens) {
            while (next < argc && token != argv[next])
                ++next;
            // A token not found in argv ends the wipe for this and every later option.
            if (next == argc)
                return;
            last = next++;
        }
        // Only occurrences of the secret option that carry a value are overwritten.
        if (option.string_key != secret || last < 0 || option.value.empty())
            continue;
        std::size_t length = std::strlen(argv[last]);
        // E.g. the token "--Secret=abc" (12 chars) with value "abc" gets its last 3 chars set to
        // "xxx"; the min keeps the write inside the token.
        std::size_t value = std::min(option.value.front().size(), length);
        std::memset(argv[last] + length - value, 'x', value);
    }
}

} // namespace

po::variables_map oc_parse_command(const po::options_description& options, const std::string& positional, int argc,
                                   char* const* argv, int max_positional, const std::string& secret)
{
    // The caller's options plus three hidden ones: the command name as the first positional, the
    // remaining positionals under `positional`, and help.
    po::options_description all;
    all.add(options);
    all.add_options()
        ("_command", po::value<std::string>(), "command")
        (positional.c_str(), po::value<std::vector<std::string>>(), "arguments")
        ("help,h", "display help for the command");
    po::positional_options_description order;
    order.add("_command", 1).add(positional.c_str(), max_positional);
    // Long options match in any case, so --uncut selects Uncut.
    const int style = po::command_line_style::unix_style | po::command_line_style::long_case_insensitive;
    po::parsed_options parsed =
        po::command_line_parser(argc, const_cast<char**>(argv)).options(all).positional(order).style(style).run();
    // The wipe works on argv after parsing, when the values have already been copied into
    // `parsed`.
    if (!secret.empty())
        wipe_secret(parsed, secret, argc, argv);
    po::variables_map values;
    po::store(parsed, values);
    // notify runs the options' notifiers and fills the bool_switch members; their exceptions leave
    // through here.
    po::notify(values);
    return values;
}

std::vector<std::string> oc_positional(const po::variables_map& values, const std::string& positional)
{
    // An absent positional gives an empty list rather than an error.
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
    // Exits with status 0 even when the log level hides the help text.
    std::exit(0);
}

void oc_handle_debug(bool debug)
{
    // Only raises the level; without the switch, the level set elsewhere stays.
    if (debug)
        cf_log_t::level_ = cf_log_t::Debug;
}

void oc_run_loop(boost::asio::io_context& io)
{
    // The output watch lives exactly as long as the loop runs.
    const oc_output_watch_t output(io);
    boost::system::error_code error;
    // restart clears an earlier stop, so a context that has already run or been stopped runs
    // again.
    io.restart();
    io.run(error);
    // Only the error-code form is converted here; exceptions thrown by handlers pass through
    // io.run unchanged.
    if (error)
        throw boost::system::system_error(error);
}
