/*
 * Parses only enough of the command line to find the version switch or the command word, and
 * prints the usage or the version itself. Otherwise it finds the command's runner, shows the
 * update notice and passes the whole argv to the runner. oc_main turns what escapes into the exit
 * status: a std::exception is logged and mapped to its protocol code, and a thrown ox::ErrorCode
 * is returned as it is.
 */
#include "ctl/tool_main.h"

#include <exception>
#include <string>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/command_table.h"
#include "ctl/env_defaults.h"
#include "ctl/locale.h"
#include "ctl/update_notice.h"

namespace po = boost::program_options;

// Printed after "orvex-ctl " for the version switch and the version command alike.
const char* const oc_version = "11.0.11.1903272330";

const char* oc_usage_text()
{
    // The text ends with a blank line because run appends the connection help directly after it.
    return "Usage: orvex-ctl [common options] <command> [args] [command options]\n"
           "Run <command> for Orvex product.\n"
           "Available common options:\n"
           "  -h [ --help ]          display help and exit\n"
           "  -v [ --version ]       display orvex-ctl version and exit\n"
           "\n"
           "To display help for <command>, use: orvex-ctl -h <command>\n"
           "\n"
           "Scan commands:\n"
           "  scan <path>            scan file or directory\n"
           "  bootscan               scan disk device boot record\n"
           "  procscan               scan running processes\n"
           "  remotescan             scan files on remote host\n"
           "\n"
           "Threat processing commands:\n"
           "  threats                show and manage detected threats\n"
           "  quarantine             show and manage quarantine\n"
           "  nss_threats            show and manage threats detected in NSS\n"
           "  nss_quarantine         show and manage NSS quarantine\n"
           "\n"
           "Maintenance commands:\n"
           "  cfset                  set config option\n"
           "  cfshow                 show active configuration\n"
           "  update                 start or interrupt databases and engines update\n"
           "  hqconnect              connect to central protection server\n"
           "  hqdisconnect           disconnect from central protection server\n"
           "  certificate            export SSL interceptor certificate\n"
           "  reload                 send SIGHUP to VadodoR\n"
           "\n"
           "Advanced commands:\n"
           "  appinfo                show information about running components\n"
           "  baseinfo               show information about databases\n"
           "  stat                   show statistics on operation\n"
           "  rawscan <path>         scan files using ScanEngine\n"
           "  netscan <path>         scan files using RedIdovo\n"
           "  flowscan <path>        scan files using FileCheck flow protocol\n"
           "  proxyscan <path>       scan files using FileCheck proxy protocol\n"
           "  checkmail              check mail using MailD\n"
           "  idpass                 generate password for given identifier\n"
           "\n";
}

namespace {

// The command word, "version" for the version switch, "" when none was given.
std::string command_word(int argc, char* const* argv)
{
    const unsigned line_length = po::options_description::m_default_line_length;
    po::options_description common(line_length, line_length / 2);
    common.add_options()
        ("version,v", po::bool_switch(), "display orvex-ctl version and exit")
        ("_command", po::value<std::string>(), "command")
        ("_rest", po::value<std::vector<std::string>>(), "arguments");
    // The first positional word becomes the command and all the rest go to _rest (-1 means no
    // limit), so a command's arguments are never taken for common options.
    po::positional_options_description order;
    order.add("_command", 1).add("_rest", -1);
    // long_case_insensitive lets "--VERSION" match the version switch as well.
    const int style = po::command_line_style::unix_style | po::command_line_style::long_case_insensitive;
    po::variables_map values;
    // allow_unregistered lets options meant for the command, such as -h, through this first pass
    // without failing the parse.
    po::store(po::command_line_parser(argc, const_cast<char**>(argv))
                  .options(common)
                  .positional(order)
                  .style(style)
                  .allow_unregistered()
                  .run(),
              values);
    po::notify(values);
    // bool_switch stores false when the switch is absent, so as<bool> always finds a value. The
    // switch wins over any command word: "-v scan x" yields "version".
    if (values["version"].as<bool>())
        return "version";
    return values.count("_command") ? values["_command"].as<std::string>() : "";
}

void run(int argc, char* const* argv)
{
    oc_setup_locale();
    std::string word = command_word(argc, argv);
    // With no command word, the usage and the connection help are logged at Info and the exit
    // status is 0.
    if (word.empty()) {
        if (cf_log_t::level_ <= cf_log_t::Info)
            cf_log(cf_log_t::Info, oc_usage_text() + oc_env_defaults_t().connection_help());
        return;
    }
    // Both the -v switch and a command word that oc_is_command matches to "version" end here,
    // before any runner lookup or daemon contact.
    if (oc_is_command(word, "version")) {
        if (cf_log_t::level_ <= cf_log_t::Info)
            cf_log(cf_log_t::Info, std::string("orvex-ctl ") + oc_version);
        return;
    }
    // The runner is looked up before the update notice is shown. It receives the full argv, common
    // options included, and parses its own arguments.
    oc_runner_t runner = oc_find_command(word);
    oc_check_new_version();
    runner(argc, argv);
}

} // namespace

int oc_main(int argc, char* const* argv)
{
    try {
        run(argc, argv);
        return 0;
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            // A failure may carry a service's or a server's text, and names already escaped.
            cf_log(cf_log_t::Error, cf_escape_controls(cf_what(error)));
        // cf_proto_code_of derives the exit status from the exception after the text has been
        // logged.
        return cf_proto_code_of(&error);
    } catch (ox::ErrorCode code) {
        return code;
    }
}
