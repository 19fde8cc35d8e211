#pragma once
// orvex-ctl hqconnect: asks the daemon on its admin socket to connect the host
// to a central protection server, then follows the agent's application info
// until the server accepts the host, the agent loses its state, 60 seconds
// pass or the user interrupts (the attempt then goes on in the background).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/admin_connector.h"
#include "hqconnection.pb.h"

class oc_hqconnect_cmd_t {
public:
    oc_hqconnect_cmd_t();
    ~oc_hqconnect_cmd_t();

    // The whole command; returns for status 0. Throws std::runtime_error for
    // bad arguments, file-system errors of the key file, the bare
    // EC_INVALID_STATE when the daemon is connected or connecting, and what
    // the connector and the daemon report.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description hqconnect_options();
    void check_arguments() const;
    ox::HQConnection connection(const boost::program_options::variables_map& values) const;
    void handle_connect_to_hq(const std::exception_ptr& error);
    void on_appinfo(const oc_admin_connector_t::appinfo_list_t& appinfo);
    // Prints the agent's connection log; false when the command is done.
    bool on_agent_info(const ox::AppInfo& entry);
    void on_timeout(const boost::system::error_code& error);
    void on_signal(const boost::system::error_code& error);

    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    std::optional<boost::asio::steady_timer> global_timer_;
    std::string server_;
    std::string key_path_;
    std::string login_;
    std::string password_;
    bool compress_ = false;
    bool encrypt_ = false;
    bool newbie_ = false;
    std::string group_;
    std::string rate_;
    bool debug_ = false;
    std::shared_ptr<oc_admin_connector_t> daemon_;
    boost::signals2::scoped_connection subscription_;
    std::optional<std::string> target_server_;
};
