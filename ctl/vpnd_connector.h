#pragma once
// The tool's client of the VPN service. The protocol has no serials: each
// request waits for the reply of its own kind, and each kind has at most one
// callback waiting. A failure while a reply is handled is logged as
// "VPND: <text>" and ends the command with its code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>
#include <google/protobuf/repeated_field.h>

#include "common/basic_ipc_link.h"
#include "vpnd_client_ipc.pb.h"

class oc_vpnd_connector_t : public cf_ipc_link_t, public std::enable_shared_from_this<oc_vpnd_connector_t> {
public:
    using pins_t = google::protobuf::RepeatedField<std::uint32_t>;
    // The outcome, and the name that the service suggests for a name in use.
    using create_net_callback_t = std::function<void(const boost::system::error_code&, const std::string&)>;
    using done_callback_t = std::function<void(const boost::system::error_code&)>;
    using pins_callback_t = std::function<void(const pins_t&, const boost::system::error_code&)>;

    // Leaves timeout_ms out of a request, so that the service's default applies.
    static constexpr int default_timeout = -1;

    static std::shared_ptr<oc_vpnd_connector_t> create();

    // Takes the connected socket and starts reading.
    void attach(std::shared_ptr<boost::asio::local::stream_protocol::socket> socket);

    // Each request replaces, without calling it, a callback of its kind still waiting.
    void create_net(const std::string& net_name, int timeout_ms, create_net_callback_t callback);
    void connect_to_net(const std::string& net_name, std::uint32_t pin, int timeout_ms, done_callback_t callback);
    void disconnect(int timeout_ms, done_callback_t callback);
    // The callback takes the first notification only.
    void subscribe_to_pins(pins_callback_t callback);
    // The answer must hold exactly `amount` pins unless it is a failure.
    void generate_pins(std::uint32_t amount, pins_callback_t callback);

    // Hands one reply to the callback of its kind. Throws system_error
    // EC_UNEXPECTED_MESSAGE (with the tag) when none waits, and
    // EC_PROTOCOL_VIOLATION when the reply lacks what its kind requires.
    void handle_reply(const vn::ServerMessage& message);

    ~oc_vpnd_connector_t() override;

private:
    oc_vpnd_connector_t();

    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_error(const boost::system::error_code& error) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

    void send(vn::ClientMessage& message, int timeout_ms);

    create_net_callback_t create_net_;
    done_callback_t connect_;
    done_callback_t disconnect_;
    pins_callback_t pins_;
    pins_callback_t generate_pins_;
    std::uint32_t requested_pins_amount_ = 0;
};
