#pragma once
// The tool's client of the network checker (RedIdovo): it opens jobs, streams
// their bytes under the send window that the checker grants, asks for scans
// and for the cured bytes of a job, and hands every reply to its delegate.
// What feeds it is the delegate's business (the files of the network scan, or
// another reader).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/peer_link.h"
#include "ncheck_client_ipc.pb.h"

class oc_ncheck_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_ncheck_connector_t> {
public:
    // The receiver of the checker's replies; references are valid during the call only.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual void on_scan_response(std::uint32_t job_id, const ox::ScanReport& report) = 0;
        // The number of cured bytes that will follow for the job.
        virtual void on_data_size(std::uint32_t job_id, std::uint64_t size) = 0;
        virtual void on_data_chunk(std::uint32_t job_id, const std::string& bytes) = 0;
        virtual void on_alarm(std::uint32_t job_id, const ox::Error& error) = 0;
        // The send window changed: more may be sent now.
        virtual void on_window_changed() = 0;
    };

    // A connector on `socket_path`, reading, that has greeted the checker with
    // HELLO and `flow_control`. Throws filesystem_error "connect".
    static std::shared_ptr<oc_ncheck_connector_t> connect(boost::asio::io_context& io,
                                                          const std::string& socket_path, bool flow_control);

    // The delegate (not owned); replies other than ADJUST_WINDOW need one.
    void set_delegate(delegate_t* delegate) { delegate_ = delegate; }
    // Carried by every SCAN_REQUEST; schema defaults until the caller fills it.
    nc::ScanOptions& scan_options() { return scan_options_; }

    // INIT; returns the new job's id (1, 2, ... for the connector's life).
    std::uint32_t init_job();
    // DATA_CHUNK; the send window shrinks by `size`.
    void send_chunk(std::uint32_t job_id, const char* data, std::uint32_t size);
    void request_scan(std::uint32_t job_id);
    void request_data(std::uint32_t job_id);
    void reset_job(std::uint32_t job_id);
    // True when the window is above 0 and above `size`.
    bool can_send(std::uint32_t size) const;

    // What may wait unsent for the checker before the one who feeds it
    // without a window (the remote scan) stops reading.
    static constexpr std::size_t unsent_bound = 0x100000;
    bool congested() const { return unsent_size() >= unsent_bound; }
    // `slot` runs after every write to the checker that leaves less than the bound unsent.
    boost::signals2::connection on_room(std::function<void()> slot) { return room_.connect(std::move(slot)); }

    ~oc_ncheck_connector_t() override;

private:
    oc_ncheck_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }
    void after_write() override;

    void send_hello(bool flow_control);
    void send(const nc::ClientMessage& message, const std::string& trace);
    nc::ClientMessage job_message(nc::ClientMessage::ClientMessageTag tag, std::uint32_t job_id) const;
    void dispatch(const nc::ServerMessage& reply);
    void adjust_window(const nc::ServerMessage& reply);

    delegate_t* delegate_ = nullptr;
    std::int32_t window_ = 0;
    std::uint32_t next_job_id_ = 1;
    nc::ScanOptions scan_options_;
    boost::signals2::signal<void()> room_;
};
