#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ssh/auth.h"
#include "ssh/known_hosts.h"
#include "ssh/transport_layer_creator.h"

namespace ox::ssh::io {
class timer_impl_t;
}

// The tool's way from a resolved host to an authenticated SSH transport
// layer: connects to the endpoints in order, creates the transport with the
// real user's known-hosts file (".ssh/known_hosts" in the home directory of
// the password database, never HOME's) as host-key trust (offering first the
// host-key types that the file knows for the host), and authenticates with
// "none" and then the configured methods that the server lists; the guessed
// key files lie in HOME. As root, a known-hosts or guessed key file that
// belongs to another user, or lies behind a link or directory of one, fails
// the set-up (oc_check_path_owners). A server that has not let the user in within the handshake limit of
// the TCP connection (the time the user spends at a prompt not counted) fails
// the set-up with "SSH connection to <endpoint> failed: Connection timed out".
// Every failure is thrown from a handler out of the event loop; the connector
// must outlive the set-up.
class oc_ssh_connector_t {
public:
    using completion_t = std::function<void(std::unique_ptr<ox::ssh::transport::transport_layer_t>)>;

    // As long as the daemon's own waits on a peer.
    static constexpr std::chrono::seconds handshake_limit{60};

    explicit oc_ssh_connector_t(boost::asio::io_context& loop);
    ~oc_ssh_connector_t();

    // For tests, which cannot wait the real limit.
    void set_handshake_limit(std::chrono::milliseconds limit) { handshake_limit_ = limit; }
    // For tests, which must not touch the known hosts of the user who runs them.
    void set_known_hosts_file(std::string path) { known_hosts_file_ = std::move(path); }

    void set_user_name(std::string user) { user_ = std::move(user); }
    void set_identity_file(std::string path) { identity_ = std::move(path); }
    void set_password(std::string password) { password_ = std::move(password); }
    // The host name the user gave, for the known-hosts file; without it the
    // endpoint's address stands for the host.
    void set_host_name(std::string host) { host_ = std::move(host); }

    // `endpoints` is not empty; `completion` gets the authenticated layer.
    void open_tcp_socket(std::vector<boost::asio::ip::tcp::endpoint> endpoints, completion_t completion);

private:
    using method_factory_t = std::function<std::unique_ptr<ox::ssh::userauth::client::auth_method_t>()>;
    struct attempt_t {
        std::string method;
        method_factory_t factory;
    };

    void connect();
    void handle_tcp_connect(const boost::system::error_code& error);
    void create_transport_layer();
    void handle_create_transport_layer(const boost::system::error_code& error,
                                       std::unique_ptr<ox::ssh::transport::transport_layer_t> layer);
    void handle_auth_attempt(const boost::system::error_code& error,
                             ox::ssh::userauth::client::auth_t::auth_result_t result, std::set<std::string> methods,
                             std::unique_ptr<ox::ssh::transport::transport_layer_t> layer);
    void authenticate(std::unique_ptr<ox::ssh::transport::transport_layer_t> layer,
                      std::unique_ptr<ox::ssh::userauth::client::auth_method_t> method);
    void fill_attempts();
    // Gives the server the whole handshake limit from now on.
    void restart_deadline();
    // The user's answer to `prompt`; the time it took is not the server's.
    std::string ask_user(const std::string& prompt, bool echo);

    attempt_t make_given_pubkey_attempt(const std::string& path);
    attempt_t make_guessed_pubkey_attempt(const std::string& path);
    attempt_t make_given_password_attempt(const std::string& password);
    attempt_t make_asked_password_attempt(const std::string& user);
    attempt_t make_kbdint_attempt();

    boost::asio::io_context& loop_;
    std::chrono::milliseconds handshake_limit_ = handshake_limit;
    std::unique_ptr<ox::ssh::io::timer_impl_t> deadline_;
    completion_t completion_;
    std::deque<boost::asio::ip::tcp::endpoint> endpoints_;
    boost::asio::ip::tcp::endpoint endpoint_;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket_;
    std::unique_ptr<ox::ssh::transport::transport_layer_creator_t> creator_;
    std::shared_ptr<ox::ssh::known_hosts_t> known_hosts_;
    std::unique_ptr<ox::ssh::userauth::client::auth_t> auth_;
    std::deque<attempt_t> attempts_;
    std::optional<std::string> user_;
    std::optional<std::string> identity_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<std::string> known_hosts_file_;
};
