#pragma once
// orvex-ctl scan: scans files and directories through the file checker of the
// user, from the command line or from paths read on standard input in batches.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/commands/scan_options.h"
#include "ctl/descriptor_flags.h"
#include "ctl/fcheck_scan.h"
#include "ctl/public_connector.h"
#include "ctl/reporter.h"

class oc_vadodor_task_t;

class oc_scan_cmd_t : public oc_fcheck_scan_t::delegate {
public:
    oc_scan_cmd_t();
    ~oc_scan_cmd_t() override;

    // The whole command; returns for status 0, throws otherwise (the bare
    // EC_INTERRUPTED_BY_USER after a signal, EC_NO_SCAN_ENGINE when the last
    // batch ended so).
    void run(int argc, char* const* argv);

    // Checks one path without following a final link and makes it absolute;
    // false (after a Warning) when the path is dropped: missing, neither a
    // regular file nor a directory, or on a pseudo file system.
    static bool check_path(std::string& path);

    void on_report(const ox::ScanReport& report) override;
    void on_threat(const ox::FileThreat& threat) override;
    void on_finished(ox::ErrorCode final_status) override;
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>& disks) override;

private:
    enum class read_state_t { not_reading = 0, paused = 1, reading = 2, finished = 3 };
    enum class scan_state_t { idle = 1, running = 2 };

    boost::program_options::options_description scan_options();
    void start(oc_local_socket_t&& socket);
    void get_fcheck_callback(const std::string& socket_path);
    void start_next_batch();
    void read_next_path();
    void handle_read_path(const boost::system::error_code& error, std::size_t bytes);
    void on_sigterm(const boost::system::error_code& error, int signal);
    void finish(ox::ErrorCode final_status);

    boost::asio::io_context io_;
    std::vector<std::string> batch_;
    std::vector<std::string> pending_;

    bool autonomous_ = false;
    bool debug_ = false;
    oc_report_type_t report_ = BRIEF;
    oc_scan_options::limits_t limits_;
    fc::ActionSet actions_;

    char separator_ = '\n';
    read_state_t read_state_ = read_state_t::not_reading;
    scan_state_t scan_state_ = scan_state_t::idle;

    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_fcheck_scan_t> fcheck_;
    std::shared_ptr<oc_reporter_t> reporter_;
    // Standard input's flags as the caller left them, restored once it is released.
    std::optional<oc_descriptor_flags_t> stdin_flags_;
    boost::asio::posix::stream_descriptor stdin_;
    std::string stdin_buffer_;
    // The start of a line too long to be a path, while its rest is read and dropped.
    std::optional<std::string> overlong_line_;
    boost::asio::signal_set signals_;
    // The private daemon of an autonomous run, stopped first when the command goes.
    std::shared_ptr<oc_vadodor_task_t> task_;
};
