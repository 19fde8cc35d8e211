#pragma once
// The tool's client of the mail service (MailD): a message goes as data
// CHECKs under one serial and a closing CHECK with the rule set and the
// envelope; READY or ALARM answers it.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "common/basic_ipc_link.h"
#include "ctl/envelope.h"
#include "ctl/peer_link.h"
#include "maild_client_ipc.pb.h"

class oc_maild_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_maild_connector_t> {
public:
    // The receiver of the answers; references are valid during the call only.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        // The verdict: the answer's rule set, the changed message (null when
        // the service returns none) and the MIME scan report.
        virtual void on_ready(std::uint32_t serial, const ox::RuleSet& rules, const std::string* data,
                              md::MimeScanReport& report) = 0;
        virtual void on_alarm(std::uint32_t serial, const ox::Error& error) = 0;
        // A write to the service has ended: less waits unsent.
        virtual void on_sent() {}
    };

    // A connector on `socket_path`, reading; nothing is sent on connection.
    // Throws system_error "connect".
    static std::shared_ptr<oc_maild_connector_t> connect(boost::asio::io_context& io,
                                                         const std::string& socket_path);

    // Set before the first CHECK; not owned.
    void set_delegate(delegate_t* delegate) { delegate_ = delegate; }

    // A data CHECK.
    void send_data(std::uint32_t serial, const char* data, std::uint32_t size);
    // The closing CHECK of a message.
    void finish_check(std::uint32_t serial, const ox::RuleSet& rules, const oc_envelope_t& envelope,
                      bool block_unchecked);
    void cancel(std::uint32_t serial);

    ~oc_maild_connector_t() override;

private:
    oc_maild_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }
    void after_write() override;

    void send(const md::ClientMessage& message, const std::string& trace);

    delegate_t* delegate_ = nullptr;
};
