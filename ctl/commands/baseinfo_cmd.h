#pragma once
// orvex-ctl baseinfo: the scan engine's core-engine version and virus bases
// from the first application-info notification, and the times of the last and
// next updates from the first update notification; ends when both are printed.

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/public_connector.h"

class oc_baseinfo_cmd_t {
public:
    oc_baseinfo_cmd_t();
    ~oc_baseinfo_cmd_t();

    // The whole command; returns for status 0, throws what the connector throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description baseinfo_options();
    void on_appinfo(const oc_public_connector_t::appinfo_list_t& appinfo);
    void on_update(const ox::UpdateInfo& info);
    // Stops the loop once neither subscription waits any more.
    void stop_when_both_done();

    bool debug_ = false;
    boost::asio::io_context io_;
    boost::signals2::scoped_connection appinfo_subscription_;
    boost::signals2::scoped_connection update_subscription_;
};
