/*
 * Runs the stat command: reads the Redidovo switch, connects to the daemon, subscribes to its
 * application statistics and passes each record to an interactive display while the event loop
 * runs. netcheck_ picks both the display type and which statistics extension is forwarded, and
 * load_mode_ is set to its opposite. The command never returns normally; it ends by an exception
 * thrown out of the loop, here on a signal.
 */
#include "ctl/commands/stat_cmd.h"

#include <csignal>

#include <boost/program_options/value_semantic.hpp>

#include "ctl/commands/command_frame.h"
#include "ctl/display_generic.h"
#include "ctl/display_ncheck.h"
#include "error.pb.h"
#include "ncheck_appstat.pb.h"
#include "root_appstat.pb.h"

namespace po = boost::program_options;

// The three signals are registered at construction, before any display exists.
oc_stat_cmd_t::oc_stat_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP) {}

oc_stat_cmd_t::~oc_stat_cmd_t() = default;

po::options_description oc_stat_cmd_t::stat_options()
{
    auto options =
        oc_command_options("Show statistics on operation\nUsage: orvex-ctl stat [options]\nAvailable options");
    options.add_options()("Redidovo,n", po::bool_switch(&netcheck_), "show RedIdovo statistics");
    return options;
}

void oc_stat_cmd_t::run(int argc, char* const* argv)
{
    // stat_options() builds a fresh description on each call; both copies bind the same netcheck_
    // member.
    po::variables_map values = oc_parse_command(stat_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, stat_options(), "");
    daemon_ = oc_public_connector_t::connect(io_);
    // Derived only after parsing, because netcheck_ is known only then.
    load_mode_ = !netcheck_;
    // subscription_ is a scoped connection, so the handler is disconnected when the command is
    // destroyed.
    subscription_ = daemon_->subscribe_to_stat(
        [this](const oc_public_connector_t::appstat_list_t& stats) { handle_appstat(stats); });
    if (netcheck_)
        display_ = oc_display_ncheck_t::create(io_);
    else
        display_ = oc_display_generic_t::create(io_);
    display_->start();
    // A one-shot wait: the first signal ends the command. A canceled wait arrives with an error
    // and is ignored.
    signals_.async_wait([this](const boost::system::error_code& error, int) { on_signal(error); });
    oc_run_loop(io_);
}

void oc_stat_cmd_t::on_signal(const boost::system::error_code& error)
{
    if (error)
        return;
    // An exception thrown from an asio handler leaves the running loop, so this ends run().
    throw ox::EC_INTERRUPTED_BY_USER;
}

void oc_stat_cmd_t::handle_appstat(const oc_public_connector_t::appstat_list_t& stats)
{
    for (const ox::AppStat& stat : stats) {
        // With Redidovo only network checker statistics are shown; otherwise only root statistics.
        if (netcheck_ && stat.HasExtension(ox::ncheck_appstat))
            display_->show_ncheck_stat(stat.GetExtension(ox::ncheck_appstat));
        if (load_mode_ && stat.HasExtension(ox::root_stat))
            display_->show_root_stat(stat.GetExtension(ox::root_stat));
    }
}
