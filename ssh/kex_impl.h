#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "ssh/algo_factory.h"
#include "ssh/kex.h"
#include "ssh/kex_algo.h"

namespace ox::ssh::transport {

// The client's key exchange: builds and sends KEXINIT, negotiates with the
// server's, runs the method, derives the keys (RFC 4253 section 7.2) and
// exchanges NEWKEYS. Parse and negotiation failures are thrown as
// exception_t out of start_passive and handle_packet.
class kex_impl_t : public kex_t, public kex_algo_t::delegate_t {
public:
    // Always in the client role. Sends nothing yet; the versions are V_C and
    // V_S of the exchange hash, without CR LF.
    kex_impl_t(boost::asio::io_context& loop, std::unique_ptr<algo_factory_t> factory, std::string client_version,
               std::string server_version);
    ~kex_impl_t() override;

    void start_active(kex_t::delegate_t& delegate) override;
    void start_passive(kex_t::delegate_t& delegate, boost::asio::const_buffer kexinit) override;
    void handle_packet(boost::asio::const_buffer payload) override;
    void set_algo_factory(std::unique_ptr<algo_factory_t> factory) override;
    const std::string& session_id() const override { return *session_id_; }

private:
    enum state_t : std::int32_t { waiting_for_kexinit = 0, method_running = 1, waiting_for_newkeys = 2 };

    const std::string& client_version() const override { return client_version_; }
    const std::string& server_version() const override { return server_version_; }
    const std::string& client_kexinit() const override { return client_kexinit_; }
    const std::string& server_kexinit() const override { return server_kexinit_; }
    void send_kex_packet(std::string payload) override;
    void request_kex_packet() override;
    void kex_algo_done(std::string k, std::string h) override;
    void kex_algo_failed(const boost::system::error_code& error) override;

    void send_kexinit();
    void handle_kexinit(boost::asio::const_buffer payload);
    // The chosen method, created with the other negotiated algorithms.
    std::string negotiate(const std::array<std::vector<std::string>, 10>& lists);
    void handle_newkeys(boost::asio::const_buffer payload);
    // Ends the running exchange: a pending factory takes over; the delegate is returned and cleared.
    kex_t::delegate_t* finish();
    key_provider_t key_provider(const std::string& k, const std::string& h, char letter) const;

    boost::asio::io_context& loop_;
    kex_t::delegate_t* delegate_ = nullptr;
    std::unique_ptr<algo_factory_t> factory_;
    std::unique_ptr<algo_factory_t> pending_factory_;
    std::optional<std::string> session_id_;
    std::function<std::string(unsigned)> randomizer_;
    std::string client_version_;
    std::string client_kexinit_;
    std::string server_version_;
    std::string server_kexinit_;
    std::unique_ptr<kex_algo_t> method_;
    in_cipher_creator_t in_cipher_creator_;
    out_cipher_creator_t out_cipher_creator_;
    mac_creator_t in_mac_creator_;
    mac_creator_t out_mac_creator_;
    newkeys_t new_keys_;
    std::string last_exchange_hash_;
    state_t state_ = waiting_for_kexinit;
    bool ignore_next_ = false;
};

} // namespace ox::ssh::transport
