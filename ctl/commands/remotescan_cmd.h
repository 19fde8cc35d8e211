#pragma once
// orvex-ctl remotescan: logs in to a remote host over SSH, walks and reads
// the given remote paths (or the executables of the remote processes for
// "proc") with shell commands, streams each file into the network checker
// and prints every report and the summary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "ctl/commands/unsigned_option.h"
#include "ctl/reporter.h"

class oc_public_connector_t;
class oc_ncheck_connector_t;
class oc_ssh_connector_t;
class oc_ssh_session_pool_t;
class oc_ssh_scan_t;

namespace ox::ssh::transport {
class transport_layer_t;
}

class oc_remotescan_cmd_t {
public:
    oc_remotescan_cmd_t();
    ~oc_remotescan_cmd_t();

    // The whole command; returns for status 0 after the summary. Usage
    // errors are runtime errors; a failure that leaves the event loop is
    // logged, summed up and thrown as its bare status; SIGINT, SIGTERM and SIGHUP
    // end it with EC_INTERRUPTED_BY_USER; a given path that could not be
    // listed ends it, after the summary, with its bare status.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description options();
    void check_arguments() const;
    void ncheck_ready(const std::string& socket_path);
    void ssh_ready(std::unique_ptr<ox::ssh::transport::transport_layer_t> transport);
    void try_start();
    void finished(ox::ErrorCode status);
    void on_signal(const boost::system::error_code& error);
    // For a scan that ends early: ends its remote commands on the remote host
    // and disconnects, waiting a bounded time for those words to leave.
    void leave_remote_host();

    std::string host_;
    std::vector<std::string> paths_;
    bool debug_ = false;
    std::string login_;
    std::string identity_;
    std::string password_;
    // Port 0 is refused as the option is read.
    oc_unsigned_t<std::uint16_t, 1> port_{22};
    oc_unsigned_t<std::uint32_t> channels_{5};
    oc_report_type_t report_ = BRIEF;
    oc_scan_options::limits_t limits_;
    ox::ErrorCode status_ = ox::EC_OK;

    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_ncheck_connector_t> ncheck_;
    std::shared_ptr<oc_reporter_t> reporter_;
    std::unique_ptr<oc_ssh_session_pool_t> pool_;
    std::unique_ptr<oc_ssh_connector_t> ssh_;
    // Last: its pool's commands refer to the connector and the reporter.
    std::unique_ptr<oc_ssh_scan_t> scan_;
};
