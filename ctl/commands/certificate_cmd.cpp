#include "ctl/commands/certificate_cmd.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "common/name_escape.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/output_line.h"
#include "ctl/public_connector.h"

namespace po = boost::program_options;

oc_certificate_cmd_t::oc_certificate_cmd_t() = default;

oc_certificate_cmd_t::~oc_certificate_cmd_t() = default;

po::options_description oc_certificate_cmd_t::certificate_options()
{
    auto options = oc_command_options(
        "Export SSL interceptor certificate\nUsage: orvex-ctl certificate [options]\nAvailable options");
    options.add_options()("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_certificate_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(certificate_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, certificate_options(), "");
    oc_handle_debug(debug_);
    boost::asio::io_context io;
    auto daemon = oc_public_connector_t::connect(io);
    daemon->get_certificate([&io](const std::string& certificate) {
        // Exported to a file or a pipe, the certificate keeps its bytes (a CRLF
        // PEM, a DER); only a terminal, which its bytes could drive, sees it escaped.
        oc_info_line(::isatty(STDOUT_FILENO) == 1 ? cf_escape_lines(certificate) : certificate);
        io.stop();
    });
    oc_run_loop(io);
}
