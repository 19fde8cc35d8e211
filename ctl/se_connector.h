#pragma once
// The tool's client of the scan engine: one SCAN_FILE_REQUEST with the scan
// options, sent once per file with a new serial; every SCAN_FILE_RESULT goes
// to the delegate. Failures on the receive path throw out of the event loop.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/peer_link.h"
#include "se_client_ipc.pb.h"

class oc_se_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_se_connector_t> {
public:
    // The receiver of the results.
    class delegate {
    public:
        virtual ~delegate() = default;
        // The report of the request `serial`; the delegate owns it from here on.
        virtual void on_result(std::unique_ptr<ox::ScanReport> report, std::uint32_t serial) = 0;
    };

    // Logs "Use ScanEngine socket <path>" at Debug and connects. On failure logs
    // the failure with the quoted path and "Cannot connect to ScanEngine" at
    // Error, then throws the bare ox::ErrorCode of the failure.
    static std::shared_ptr<oc_se_connector_t> connect(boost::asio::io_context& io, const std::string& socket_path);
    // Wraps an already connected socket and starts reading.
    static std::shared_ptr<oc_se_connector_t> create(oc_local_socket_t&& socket);

    // Without a delegate results are dropped.
    void set_delegate(delegate* receiver) { delegate_ = receiver; }

    // Setters of the pending request; each marks its field present. Fields not
    // set keep the schema's defaults.
    void set_scan_timeout(std::uint32_t milliseconds);
    void set_packer_max_level(std::uint32_t level);
    void set_archive_max_level(std::uint32_t level);
    void set_mail_max_level(std::uint32_t level);
    void set_container_max_level(std::uint32_t level);
    void set_max_compression_ratio(std::uint32_t ratio);
    void set_heuristic_analysis(bool on);
    void set_cure(bool on);
    void set_shell_trace(bool on);
    void set_list_clean_items(bool on);

    // Sends the pending request for `path` with the next serial and returns it.
    std::uint32_t scan_file(const std::string& path);

    ~oc_se_connector_t() override;

private:
    oc_se_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    se::ScanFileRequest& request() { return *pending_.mutable_scan_file_request(); }

    std::uint32_t next_serial_ = 1;
    se::ClientMessage pending_;
    se::ServerMessage received_;
    delegate* delegate_ = nullptr;
};
