#pragma once
// The tool's client of the file checker's proxy protocol: opens a proxy with
// its options, then asks for one path at a time; every answer becomes a scan
// report for the delegate, also when the file checker answers with an error.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/peer_link.h"
#include "fcheck_client_ipc.pb.h"

class oc_fcheck_proxy_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_fcheck_proxy_t> {
public:
    // The receiver of the proxy's events; references are valid during the call only.
    class delegate_t {
    public:
        // The proxy is open: scans may be requested.
        virtual void on_opened() = 0;
        // The report of one requested path.
        virtual void on_report(const ox::ScanReport& report) = 0;
        // The answer to the last pending scan has been handled.
        virtual void on_idle() = 0;

    protected:
        ~delegate_t() = default;
    };

    // A client connected to `socket_path` and reading, reporting to `receiver`
    // (not owned). Throws filesystem_error "connect".
    static std::shared_ptr<oc_fcheck_proxy_t> connect(boost::asio::io_context& io, const std::string& socket_path,
                                                      delegate_t& receiver);

    // Sends OPEN_PROXY_REQUEST with `origin`, `pid` and `options`.
    void open_proxy(ox::Application origin, std::uint32_t pid, const fc::ProxyOptions& options);
    // Sends PROXY_SCAN_REQUEST for `path` with the next serial (1, 2, ...).
    void scan(const std::string& path);
    // True when no scan is pending.
    bool idle() const { return pending_.empty(); }
    // The scans pending, and the bytes of their paths and of the requests not
    // yet written.
    std::size_t pending() const { return pending_.size(); }
    std::size_t held_bytes() const { return pending_bytes_ + unsent_size(); }

    ~oc_fcheck_proxy_t() override;

private:
    explicit oc_fcheck_proxy_t(delegate_t& receiver);

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void on_open_response(const fc::ServerMessage& message);
    void on_scan_response(const fc::ServerMessage& message);

    delegate_t& delegate_;
    std::uint32_t next_serial_ = 1;
    std::map<std::uint32_t, std::string> pending_;
    std::size_t pending_bytes_ = 0;
};
