/*
 * Binds the shared threats flow to the user's file checker. run() parses the options, asks the
 * daemon for the file checker's socket, and once the path arrives connects there, closes the
 * daemon connection and lets the flow subscribe. The overrides route the flow's subscriptions,
 * operations and closing to that one connection, and failed operation replies are passed back to
 * the flow.
 */
#include "ctl/commands/threats_cmd.h"

#include "common/enum_lex.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/commands/command_frame.h"

// The fcheck variant selects how oc_print_threat lays out each threat.
oc_threats_cmd_t::oc_threats_cmd_t() : oc_threats_flow_t(oc_block_variant_t::fcheck) {}

oc_threats_cmd_t::~oc_threats_cmd_t() = default;

void oc_threats_cmd_t::run(int argc, char* const* argv)
{
    parse_command_line("Show and manage detected threats\nUsage: orvex-ctl threats [options]\nAvailable options", argc,
                       argv);
    // Options are parsed first, so a bad id or a second action fails before anything connects.
    daemon_ = oc_public_connector_t::connect(io());
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_socket_callback(path); });
    oc_run_loop(io());
}

void oc_threats_cmd_t::get_fcheck_socket_callback(const std::string& socket_path)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use FileCheck socket " + cf_escape_name(socket_path));
    fcheck_ = oc_fcheck_connector_t::connect(io(), socket_path);
    // The daemon is needed only for the socket path; all later traffic goes through fcheck_.
    daemon_->close();
    subscribe_for_action();
}

boost::signals2::connection oc_threats_cmd_t::subscribe_to_threats(threats_slot_t slot)
{
    return fcheck_->subscribe_to_threats(slot);
}

void oc_threats_cmd_t::set_threats_op_handler()
{
    // The reply's server message is not used; only the serial and the error decide.
    fcheck_->set_op_callback([this](std::uint32_t serial, const ox::Error& error, const fc::ServerMessage&) {
        handle_threats_operations_requests(serial, error);
    });
}

void oc_threats_cmd_t::send_operation(action_mode_t mode, std::uint32_t serial, std::uint32_t threat_id)
{
    // The flow passes each threat id as its own serial.
    oc_send_threat_operation(*fcheck_, mode, serial, threat_id);
}

void oc_threats_cmd_t::handle_threats_operations_requests(std::uint32_t serial, const ox::Error& error)
{
    // A success is printed when a notification shows the threat's new history.
    if (error.code() != ox::EC_OK)
        operation_failed(serial, cf_enum_lex(error.code()));
}

void oc_threats_cmd_t::close_service()
{
    // Called by the flow's finish() just before the loop stops.
    fcheck_->close();
}
