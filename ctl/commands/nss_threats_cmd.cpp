/*
 * Plugs the NSS scanner into the shared threats flow. run parses through the base class, waits for
 * the access object to connect the scanner, stores the connector and only then lets
 * subscribe_for_action start the flow. Each overridden hook forwards to the stored connector, so
 * they all rely on nss_ having been set first.
 */
#include "ctl/commands/nss_threats_cmd.h"

#include "ctl/commands/command_frame.h"

oc_nss_threats_cmd_t::oc_nss_threats_cmd_t() : oc_threats_flow_t(oc_block_variant_t::nss) {}

oc_nss_threats_cmd_t::~oc_nss_threats_cmd_t() = default;

void oc_nss_threats_cmd_t::run(int argc, char* const* argv)
{
    parse_command_line("Show and manage threats detected in NSS\nUsage: orvex-ctl nss_threats [options]\n"
                       "Available options",
                       argc, argv);
    access_.emplace(io(), [this](std::shared_ptr<oc_nss_connector_t> nss) {
        nss_ = std::move(nss);
        subscribe_for_action();
    });
    oc_run_loop(io());
}

boost::signals2::connection oc_nss_threats_cmd_t::subscribe_to_threats(threats_slot_t slot)
{
    return nss_->subscribe_to_threats(slot);
}

void oc_nss_threats_cmd_t::set_threats_op_handler()
{
    // The handler is installed through the base class's hook, so that the scanner's replies come
    // back to this class's handler.
    nss_->set_threats_op_handler([this](std::uint32_t serial, const boost::system::error_code& error) {
        handle_threats_operations_requests(serial, error);
    });
}

void oc_nss_threats_cmd_t::send_operation(action_mode_t mode, std::uint32_t serial, std::uint32_t threat_id)
{
    oc_send_threat_operation(*nss_, mode, serial, threat_id);
}

void oc_nss_threats_cmd_t::handle_threats_operations_requests(std::uint32_t serial,
                                                              const boost::system::error_code& error)
{
    // A success is printed when a notification shows the threat's new history.
    if (error)
        operation_failed(serial, error.message());
}

void oc_nss_threats_cmd_t::close_service()
{
    nss_->close();
}
