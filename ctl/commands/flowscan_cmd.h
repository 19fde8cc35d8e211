#pragma once
// orvex-ctl flowscan: hands every file under the given paths to the file
// checker through its flow protocol. The file checker scans and acts on its
// own; the command prints nothing and succeeds when the flow closes without
// an alarm.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "error.pb.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_flow_t;
class oc_path_feed_t;
class oc_public_connector_t;

class oc_flowscan_cmd_t {
public:
    oc_flowscan_cmd_t();
    ~oc_flowscan_cmd_t();

    // The whole command; returns for status 0 once the flow is closed. Throws
    // the option library's errors, "Scan path not given", the failures of the
    // daemon's and the file checker's connections and the flow's alarm, and
    // once the flow is closed the code of the first directory that could not
    // be walked.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description scan_options();
    void get_fcheck_callback(const std::string& socket_path);
    void open_flow_callback();
    void close_flow_callback();

    std::vector<std::string> paths_;
    oc_scan_options::limits_t limits_;
    bool debug_ = false;
    fc::ActionSet actions_;
    ox::ErrorCode walk_status_ = ox::EC_OK;

    boost::asio::io_context io_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_fcheck_flow_t> flow_;
    // Last: its walk stops before anything that it hands paths to goes.
    std::unique_ptr<oc_path_feed_t> feed_;
};
