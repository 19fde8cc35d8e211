#pragma once
// orvex-ctl procscan: has the user's file checker scan the running processes.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/fcheck_scan.h"
#include "ctl/public_connector.h"
#include "ctl/reporter.h"

class oc_vadodor_task_t;

class oc_procscan_cmd_t : public oc_fcheck_scan_t::delegate {
public:
    oc_procscan_cmd_t();
    ~oc_procscan_cmd_t() override;

    // The whole command; returns for status 0 once the scan has finished.
    // Throws the option library's errors, the bare code of a failed
    // connection, the connectors' failures, the bare EC_INTERRUPTED_BY_USER
    // after SIGINT, SIGTERM or SIGHUP and the bare EC_NO_SCAN_ENGINE when the scan
    // ended so.
    void run(int argc, char* const* argv);

    void on_report(const ox::ScanReport& report) override;
    void on_threat(const ox::FileThreat& threat) override;
    void on_finished(ox::ErrorCode final_status) override;
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>& disks) override;

private:
    boost::program_options::options_description scan_options();
    void start(oc_local_socket_t&& socket);
    void get_fcheck_callback(const std::string& socket_path);
    void on_sigterm(const boost::system::error_code& error, int signal);

    boost::asio::io_context io_;

    bool autonomous_ = false;
    oc_report_type_t report_ = BRIEF;
    std::uint32_t scan_timeout_ = 0;
    std::int32_t packer_max_level_ = 8;
    bool heuristic_analysis_ = true;
    std::int32_t container_max_level_ = 8;
    bool debug_ = false;
    fc::ActionSet actions_;

    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_fcheck_scan_t> fcheck_;
    std::shared_ptr<oc_reporter_t> reporter_;
    boost::asio::signal_set signals_;
    // The private daemon of an autonomous run, stopped first when the command goes.
    std::shared_ptr<oc_vadodor_task_t> task_;
};
