#pragma once
// The tool's client of the file checker's scan service: configures one
// START_SCAN_REQUEST, subscribes to scan information once per connection and
// hands every report of its own task, with object names repaired to UTF-8, to
// the delegate. Failures on the receive path throw out of the event loop.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/peer_link.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_scan_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_fcheck_scan_t> {
public:
    // The receiver of a scan's results; references are valid during the call only.
    class delegate {
    public:
        virtual ~delegate() = default;
        // A clean object or an object that could not be scanned.
        virtual void on_report(const ox::ScanReport& report) = 0;
        virtual void on_threat(const ox::FileThreat& threat) = 0;
        // The task ended with `final_status`.
        virtual void on_finished(ox::ErrorCode final_status) = 0;
        virtual void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>& disks) = 0;
    };

    // A client connected to `socket_path` and reading. Throws filesystem_error "connect".
    static std::shared_ptr<oc_fcheck_scan_t> connect(boost::asio::io_context& io, const std::string& socket_path);

    void set_delegate(delegate* receiver) { delegate_ = receiver; }

    // Setters of the pending request; each marks its field present.
    void set_actions(const fc::ActionSet& actions);
    void set_scan_timeout(std::uint32_t milliseconds);
    void set_heuristic_analysis(bool on);
    void set_shell_trace(bool on);
    void set_packer_max_level(std::uint32_t level);
    void set_archive_max_level(std::uint32_t level);
    void set_mail_max_level(std::uint32_t level);
    void set_container_max_level(std::uint32_t level);
    void set_max_compression_ratio(std::uint32_t ratio);

    // Sends the pending request with these paths (subscribing first, once).
    void start_scan(const std::vector<std::string>& paths, const std::vector<std::string>& boot_devices,
                    bool scan_processes);
    // Forgets the task and prepares a new request for the next start_scan on
    // this connection: the path lists are emptied, the scan options are kept.
    void reset();
    // Asks for the disk list; the answer arrives at on_disks.
    void enumerate_disks();
    // Closes the socket without a message. Throws system_error "close".
    void close();

    ~oc_fcheck_scan_t() override;

private:
    oc_fcheck_scan_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void send(const fc::ClientMessage& message);
    // Repairs the names of the reports in place before it hands them on.
    void on_scan_info(fc::ServerMessage& message);
    void on_start_scan_response(const fc::ServerMessage& message);
    void on_disks_response(const fc::ServerMessage& message);

    bool subscribed_ = false;
    fc::ClientMessage pending_;
    delegate* delegate_ = nullptr;
    std::uint32_t task_id_ = 0;
};
