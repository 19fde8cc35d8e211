#pragma once
// A transport layer played in the test's process, for the connection
// service's protocol cases: it records every payload sent, hands over one
// injected payload per request_packet, and turns a protocol error thrown by
// the service into a recorded disconnect and on_error, as the real layer does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ssh/exception.h"
#include "ssh/transport_layer.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::test {

// An SSH payload built field by field.
struct packet_t {
    explicit packet_t(std::uint8_t message) { write_byte(bytes, message); }
    packet_t& u32(std::uint32_t value) { return write_uint32(bytes, value), *this; }
    packet_t& str(const std::string& value) { return write_string(bytes, value), *this; }
    packet_t& boolean(bool value) { return write_boolean(bytes, value), *this; }
    packet_t& raw(const std::string& value) { return write_bytes(bytes, value), *this; }
    operator std::string() const { return to_string(bytes); }
    payload_t bytes;
};

// What the test sees of the layer; it outlives the layer, which the
// connection destroys when it pleases.
struct wire_t {
    std::vector<std::string> sent;
    std::optional<std::pair<std::uint32_t, std::string>> disconnect;
    transport::transport_layer_t::delegate_t* delegate = nullptr;
    bool wants_packet = false;
    bool alive = true;

    // Delivers `payload` to the service; false when it had not asked for one.
    bool deliver(const std::string& payload)
    {
        if (!alive || !wants_packet || !delegate)
            return false;
        wants_packet = false;
        try {
            delegate->on_packet(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
        } catch (const exception_t& e) {
            disconnect.emplace(static_cast<std::uint32_t>(e.disconnect_reason()), e.description());
            if (delegate)
                delegate->on_error(e.code());
        }
        return true;
    }
    std::vector<std::string> take_sent() { return std::exchange(sent, {}); }
};

class fake_transport_layer_t : public transport::transport_layer_t {
public:
    explicit fake_transport_layer_t(std::shared_ptr<wire_t> wire) : wire_(std::move(wire)) {}
    ~fake_transport_layer_t() override { wire_->alive = false; }

    void set_delegate(delegate_t* delegate) override { wire_->delegate = delegate; }
    const std::string& session_id() const override { return session_id_; }
    void send(std::string payload) override { wire_->sent.push_back(std::move(payload)); }
    void request_packet() override { wire_->wants_packet = true; }
    void set_message_filter(message_filter_t) override {}
    void set_algo_factory(std::unique_ptr<transport::algo_factory_t>) override {}
    void disconnect(std::uint32_t reason, const std::string& description) override
    {
        wire_->disconnect.emplace(reason, description);
    }

private:
    std::shared_ptr<wire_t> wire_;
    std::string session_id_;
};

} // namespace ox::ssh::test
