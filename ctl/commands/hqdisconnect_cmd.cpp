/*
 * Runs hqdisconnect, which takes no positional argument: it sends one disconnect request to the
 * daemon over the admin connector and runs the loop until the reply comes.
 */
#include "ctl/commands/hqdisconnect_cmd.h"

#include <boost/program_options/value_semantic.hpp>

#include "ctl/commands/command_frame.h"

namespace po = boost::program_options;

oc_hqdisconnect_cmd_t::oc_hqdisconnect_cmd_t() = default;

oc_hqdisconnect_cmd_t::~oc_hqdisconnect_cmd_t() = default;

po::options_description oc_hqdisconnect_cmd_t::hqdisconnect_options()
{
    auto options = oc_command_options(
        "Disconnect from central protection server\nUsage: orvex-ctl hqdisconnect [options]\nAvailable options");
    options.add_options()("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_hqdisconnect_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(hqdisconnect_options(), "_argument", argc, argv, 0);
    oc_handle_debug(debug_);
    oc_handle_help(values, hqdisconnect_options(), "");
    daemon_ = oc_admin_connector_t::connect(io_);
    // A failure is rethrown out of the loop; success stops io_, so run returns for status 0.
    daemon_->disconnect_from_hq([this](std::exception_ptr error) {
        if (error)
            std::rethrow_exception(error);
        io_.stop();
    });
    oc_run_loop(io_);
}
