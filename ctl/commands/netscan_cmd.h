#pragma once
// orvex-ctl netscan: streams every file under the given paths to the network
// checker, prints each report, writes cured files back with Cure on, and
// prints the summary once every file is answered.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "ctl/reporter.h"
#include "ctl/stop_flag.h"

class oc_public_connector_t;
class oc_ncheck_connector_t;
class oc_ncheck_queue_t;
class oc_ncheck_scan_t;

class oc_netscan_cmd_t {
public:
    oc_netscan_cmd_t();
    ~oc_netscan_cmd_t();

    // The whole command; returns for status 0 after the summary. Throws the
    // option library's errors, "scan path not given", the failures of the
    // daemon's and the checker's connections and of writing back, and the bare
    // EC_INTERRUPTED_BY_USER after SIGINT, SIGTERM or SIGHUP, and after the summary
    // the code of the first directory that could not be walked.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description scan_options();
    void get_ncheck_callback(const std::string& socket_path);
    void on_sigterm(const boost::system::error_code& error, int signal);
    // Prints the summary of a stopped scan and throws EC_INTERRUPTED_BY_USER.
    [[noreturn]] void stop();

    std::vector<std::string> paths_;
    oc_report_type_t report_ = BRIEF;
    oc_scan_options::limits_t limits_;
    bool cure_ = false;
    bool debug_ = false;

    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    // After the signal set, whose handlers it runs after raising itself.
    oc_stop_flag_t stop_flag_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_reporter_t> reporter_;
    std::shared_ptr<oc_ncheck_connector_t> ncheck_;
    std::shared_ptr<oc_ncheck_queue_t> queue_;
    // Last: it refers to the connector, the queue and the reporter.
    std::vector<std::shared_ptr<oc_ncheck_scan_t>> scans_;
};
