#pragma once
// orvex-ctl bootscan: has the user's file checker scan the boot records of the
// block devices named on the command line, or of every device with ALL.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/fcheck_scan.h"
#include "ctl/public_connector.h"
#include "ctl/reporter.h"

class oc_vadodor_task_t;

class oc_bootscan_cmd_t : public oc_fcheck_scan_t::delegate {
public:
    oc_bootscan_cmd_t();
    ~oc_bootscan_cmd_t() override;

    // The whole command; returns for status 0 once the scan has finished.
    // Throws the option library's errors, the device list's errors, the bare
    // code of a failed connection, the connectors' failures and the bare
    // EC_NO_SCAN_ENGINE when the scan ended so.
    void run(int argc, char* const* argv);

    // The boot devices of the command's arguments: "*" alone for a sole ALL
    // (in any case), else each argument made absolute, unchecked. Throws
    // runtime_error "ALL must be the only value" or "Device path not given".
    static std::vector<std::string> device_list(const std::vector<std::string>& arguments);

    void on_report(const ox::ScanReport& report) override;
    // A boot record's threat is printed as its scan report.
    void on_threat(const ox::FileThreat& threat) override;
    void on_finished(ox::ErrorCode final_status) override;
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>& disks) override;

private:
    boost::program_options::options_description scan_options();
    void start(oc_local_socket_t&& socket);
    void get_fcheck_callback(const std::string& socket_path);

    boost::asio::io_context io_;
    std::vector<std::string> devices_;

    bool autonomous_ = false;
    oc_report_type_t report_ = BRIEF;
    std::uint32_t scan_timeout_ = 0;
    bool heuristic_analysis_ = true;
    bool cure_ = false;
    bool shell_trace_ = false;
    bool debug_ = false;

    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_fcheck_scan_t> fcheck_;
    std::shared_ptr<oc_reporter_t> reporter_;
    // The private daemon of an autonomous run, stopped first when the command goes.
    std::shared_ptr<oc_vadodor_task_t> task_;
};
