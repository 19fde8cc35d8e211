#pragma once
// orvex-ctl proxyscan: scans every file under the given paths through the file
// checker's proxy protocol, one request per file, prints each report and the
// summary once every request is answered.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "ctl/fcheck_proxy.h"
#include "ctl/reporter.h"

class oc_path_feed_t;
class oc_public_connector_t;

class oc_proxyscan_cmd_t : public oc_fcheck_proxy_t::delegate_t {
public:
    oc_proxyscan_cmd_t();
    ~oc_proxyscan_cmd_t();

    // The whole command; returns for status 0 after the summary. Throws the
    // option library's errors, "scan path not given", the failures of the
    // daemon's and the file checker's connections, and the bare
    // EC_INTERRUPTED_BY_USER after SIGINT, SIGTERM or SIGHUP, and after the summary
    // the code of the first directory that could not be walked.
    void run(int argc, char* const* argv);

    // Starts sending every file under the paths as the walk finds it; once
    // the walk has ended, checks for the end.
    void on_opened() override;
    void on_report(const ox::ScanReport& report) override;
    // Ends the scan with the summary once every path is sent and answered.
    void on_idle() override;

private:
    boost::program_options::options_description scan_options();
    void get_fcheck_callback(const std::string& socket_path);
    void on_sigterm(const boost::system::error_code& error, int signal);
    // Tells the feed what the scans not yet answered hold.
    void report_held();

    std::vector<std::string> paths_;
    oc_report_type_t report_ = BRIEF;
    oc_scan_options::limits_t limits_;
    bool debug_ = false;

    boost::asio::io_context io_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_reporter_t> reporter_;
    boost::asio::signal_set signals_;
    std::shared_ptr<oc_fcheck_proxy_t> proxy_;
    bool all_paths_submitted_ = false;
    ox::ErrorCode walk_status_ = ox::EC_OK;
    // Last: its walk stops before anything that it hands paths to goes.
    std::unique_ptr<oc_path_feed_t> feed_;
};
