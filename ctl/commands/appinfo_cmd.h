#pragma once
// orvex-ctl appinfo: one line per component process that the daemon reports,
// from the first application-info notification, or from every one with Follow.

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/public_connector.h"

class oc_appinfo_cmd_t {
public:
    oc_appinfo_cmd_t();
    ~oc_appinfo_cmd_t();

    // The whole command; returns for status 0, throws what the connector throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description appinfo_options();
    void handle_notification(const oc_public_connector_t::appinfo_list_t& appinfo);

    bool debug_ = false;
    bool follow_ = false;
    // Entries of processes that ended before this are not shown.
    std::chrono::system_clock::time_point start_time_ = std::chrono::system_clock::now();
    boost::asio::io_context io_;
};
