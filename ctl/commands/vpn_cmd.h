#pragma once
// orvex-ctl vpn: has the VPN service create a private network (server mode),
// join one with a PIN (client mode), leave either mode, show its active PINs
// or generate new ones. One action per run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/system/error_code.hpp>

#include "ctl/public_connector.h"
#include "ctl/vpnd_connector.h"

class oc_vpn_cmd_t {
public:
    oc_vpn_cmd_t();
    ~oc_vpn_cmd_t();

    // The whole command; returns for status 0, throws otherwise.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description vpn_options();
    // Throws std::runtime_error when the actions or their arguments do not fit.
    void check_arguments();
    void on_vpnd_socket(const std::string& socket_path);
    void send_request();
    void create_net_result(const boost::system::error_code& error, const std::string& suggested_name);
    // Connect and Disconnect: `context` names the action.
    void done_result(const std::string& context, const boost::system::error_code& error);
    void pins_result(const std::string& context, const oc_vpnd_connector_t::pins_t& pins,
                     const boost::system::error_code& error);
    int timeout_ms() const;

    boost::asio::io_context io_;
    std::vector<std::string> arguments_;
    std::string net_name_;
    std::uint32_t pin_ = 0;
    bool create_network_ = false;
    bool connect_ = false;
    bool disconnect_ = false;
    bool show_pins_ = false;
    bool generate_pins_ = false;
    std::uint32_t pins_amount_ = 1;
    // All bits set: not given, the service's default applies.
    std::uint32_t timeout_ = 4294967295u;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_vpnd_connector_t> vpnd_;
};
