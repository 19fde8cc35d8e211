#pragma once
// orvex-ctl stat: the daemon's operation statistics in the interactive
// display, the components' scan load or, with Redidovo, the network checker's
// clients and peers; q ends it, and so do SIGINT, SIGTERM and SIGHUP.

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/display.h"
#include "ctl/public_connector.h"

class oc_stat_cmd_t {
public:
    oc_stat_cmd_t();
    ~oc_stat_cmd_t();

    // The whole command; ends by throwing, EC_CANCELED when the user quits,
    // EC_INTERRUPTED_BY_USER on SIGINT, SIGTERM or SIGHUP.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description stat_options();
    void handle_appstat(const oc_public_connector_t::appstat_list_t& stats);
    void on_signal(const boost::system::error_code& error);

    boost::asio::io_context io_;
    // Caught before the display's terminal library would take the signals
    // over, and also where they came ignored (a job started in the background).
    boost::asio::signal_set signals_;
    bool load_mode_ = false;
    bool netcheck_ = false;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::scoped_connection subscription_;
    std::shared_ptr<oc_display_t> display_;
};
