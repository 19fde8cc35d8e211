#pragma once
// orvex-ctl reload: sends SIGHUP to the daemon, whose pid it learns from the
// application info on the admin socket (so only a privileged user can).

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/admin_connector.h"

class oc_reload_cmd_t {
public:
    oc_reload_cmd_t();
    ~oc_reload_cmd_t();

    // The whole command; returns for status 0. Throws std::runtime_error
    // "Unexpected APPINFO" when the daemon names no pid of its own, a system
    // error "kill", and what the connector throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description reload_options();
    void on_appinfo(const oc_admin_connector_t& daemon, const oc_admin_connector_t::appinfo_list_t& appinfo);

    bool debug_ = false;
    boost::asio::io_context io_;
};
