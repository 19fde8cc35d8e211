#pragma once
// orvex-ctl hqdisconnect: asks the daemon on its admin socket to leave the
// central protection server and return to standalone operation.

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/admin_connector.h"

class oc_hqdisconnect_cmd_t {
public:
    oc_hqdisconnect_cmd_t();
    ~oc_hqdisconnect_cmd_t();

    // The whole command; returns for status 0. Throws what the daemon reports.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description hqdisconnect_options();

    bool debug_ = false;
    boost::asio::io_context io_;
    std::shared_ptr<oc_admin_connector_t> daemon_;
};
