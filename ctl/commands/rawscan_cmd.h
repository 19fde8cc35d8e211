#pragma once
// orvex-ctl rawscan: scans files directly with a scan engine, without the
// daemon and the file checker; one report per object and no summary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "ctl/reporter.h"

class oc_rawscanner_t;
class oc_se_connector_t;
class oc_se_task_t;

class oc_rawscan_cmd_t {
public:
    oc_rawscan_cmd_t();
    ~oc_rawscan_cmd_t();

    // The whole command; returns for status 0 once every file is answered.
    // Without --ScanEngine it starts a private scan engine and stops it at the
    // end. Throws the option library's errors, "Scan path not given", the bare
    // code of a failed connection, the connector's failures and, at the end,
    // the code of the first directory that could not be walked.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description scan_options();
    // Starts the private engine (ORV_SCAN_ENGINE_EXE) and, once it answers,
    // the scan; the caller keeps the task until the run ends.
    std::shared_ptr<oc_se_task_t> start_autonomous_engine();
    // Applies the scan options to the connected engine and starts the raw scan.
    void start(std::shared_ptr<oc_se_connector_t> connector);

    boost::asio::io_context io_;
    std::vector<std::string> paths_;

    std::string scan_engine_;
    oc_report_type_t report_ = BRIEF;
    oc_scan_options::limits_t limits_;
    bool cure_ = false;
    bool list_clean_items_ = false;
    bool shell_trace_ = false;
    bool debug_ = false;

    std::shared_ptr<oc_rawscanner_t> rawscanner_;
};
