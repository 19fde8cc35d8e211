#pragma once
// What the threats commands of the file checker and of the NSS scanner share:
// their options, the ids they act on, and the listing, collecting and
// operating on the threats that the service holds. A command adds how it
// reaches its service and how it talks to it.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>
#include <google/protobuf/repeated_field.h>

#include "ctl/commands/entry_blocks.h"
#include "ctl/commands/known_records.h"
#include "threat.pb.h"

class oc_threats_flow_t {
public:
    enum action_mode_t { none = 0, cure = 1, quarantine = 2, remove = 3, ignore = 4 };

    virtual ~oc_threats_flow_t();

protected:
    using threat_list_t = google::protobuf::RepeatedPtrField<ox::FileThreat>;
    using threats_slot_t = std::function<void(const threat_list_t&)>;

    explicit oc_threats_flow_t(oc_block_variant_t variant);

    // Parses the command line with the threats options under `caption`,
    // prints help (ending the process) and applies Debug.
    void parse_command_line(const std::string& caption, int argc, char* const* argv);

    // Once the service is connected: subscribes with the listing or the
    // collecting handler, as the action asks.
    void subscribe_for_action();

    // An operation that the service refused: prints the serial with `text`
    // and finishes the serial.
    void operation_failed(std::uint32_t serial, const std::string& text);

    boost::asio::io_context& io() { return io_; }

private:
    // Sends SUBSCRIBE_TO_THREATS and connects `slot` to the notifications.
    virtual boost::signals2::connection subscribe_to_threats(threats_slot_t slot) = 0;
    // Routes the service's operation replies to the command.
    virtual void set_threats_op_handler() = 0;
    // Sends the request of `mode` for `threat_id` under `serial`.
    virtual void send_operation(action_mode_t mode, std::uint32_t serial, std::uint32_t threat_id) = 0;
    virtual void close_service() = 0;

    boost::program_options::options_description threats_options(const std::string& caption);
    // The action options' notifier: sets the mode and reads "all" or the
    // comma-separated ids. Throws std::logic_error for a second action and
    // std::runtime_error for an id that is empty, negative or unreadable.
    void prepare_threats_for_action(action_mode_t mode, const std::string& value);
    void print_all_threats(const threat_list_t& threats);
    void get_threats(const threat_list_t& threats);
    void send_threats_operations();
    void handle_threats_operations(const threat_list_t& threats);
    void finish();

    const oc_block_variant_t variant_;
    bool debug_ = false;
    bool follow_ = false;
    action_mode_t action_mode_ = none;
    bool all_ = false;
    std::set<std::uint32_t> pending_ids_;
    oc_known_records_t<std::uint32_t, ox::FileThreat> known_threats_;
    boost::asio::io_context io_;
    boost::signals2::scoped_connection threats_subscription_;
};

// Sends the request of `mode` through any connector that offers the four
// threat operations.
template <typename Connector>
void oc_send_threat_operation(Connector& connector, oc_threats_flow_t::action_mode_t mode, std::uint32_t serial,
                              std::uint32_t threat_id)
{
    switch (mode) {
        case oc_threats_flow_t::cure: return connector.cure_threat(serial, threat_id);
        case oc_threats_flow_t::quarantine: return connector.quarantine_threat(serial, threat_id);
        case oc_threats_flow_t::remove: return connector.delete_threat(serial, threat_id);
        case oc_threats_flow_t::ignore: return connector.ignore_threat(serial, threat_id);
        case oc_threats_flow_t::none: return;
    }
}
