#pragma once
// orvex-ctl threats: lists the threats that the user's file checker holds, or
// has it cure, quarantine, delete or ignore some or all of them and prints
// each threat once its operation is done.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/fcheck_connector.h"
#include "ctl/public_connector.h"

class oc_threats_cmd_t {
public:
    enum action_mode_t { none = 0, cure = 1, quarantine = 2, remove = 3, ignore = 4 };

    oc_threats_cmd_t();
    ~oc_threats_cmd_t();

    // The whole command; returns for status 0 (also when single operations
    // failed), throws otherwise.
    void run(int argc, char* const* argv);

private:
    using threat_list_t = oc_fcheck_connector_t::threat_list_t;

    boost::program_options::options_description threats_options();
    // The action options' notifier: sets the mode and reads "all" or the
    // comma-separated ids. Throws std::logic_error for a second action and
    // std::runtime_error for an id that is empty, negative or unreadable.
    void prepare_threats_for_action(action_mode_t mode, const std::string& value);
    void get_fcheck_socket_callback(const std::string& socket_path);
    void print_all_threats(const threat_list_t& threats);
    void get_threats(const threat_list_t& threats);
    void send_threats_operations();
    void handle_threats_operations(const threat_list_t& threats);
    void handle_threats_operations_requests(std::uint32_t serial, const ox::Error& error);
    void send_operation(std::uint32_t threat_id);
    void finish();

    // True when the threat was kept before with at least as long a history.
    bool known_and_unchanged(const ox::FileThreat& threat) const;
    void remember(const ox::FileThreat& threat);

    bool debug_ = false;
    bool follow_ = false;
    action_mode_t action_mode_ = none;
    bool all_ = false;
    std::set<std::uint32_t> pending_ids_;
    std::map<std::uint32_t, ox::FileThreat> known_threats_;
    boost::asio::io_context io_;
    std::shared_ptr<oc_fcheck_connector_t> fcheck_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::scoped_connection threats_subscription_;
};
