#pragma once
// orvex-ctl threats: lists the threats that the user's file checker holds, or
// has it cure, quarantine, delete or ignore some or all of them and prints
// each threat once its operation is done.

#include <cstdint>
#include <memory>
#include <string>

#include "ctl/commands/threats_flow.h"
#include "ctl/fcheck_connector.h"
#include "ctl/public_connector.h"

class oc_threats_cmd_t : public oc_threats_flow_t {
public:
    oc_threats_cmd_t();
    ~oc_threats_cmd_t() override;

    // The whole command; returns for status 0 (also when single operations
    // failed), throws otherwise.
    void run(int argc, char* const* argv);

private:
    void get_fcheck_socket_callback(const std::string& socket_path);
    void handle_threats_operations_requests(std::uint32_t serial, const ox::Error& error);

    boost::signals2::connection subscribe_to_threats(threats_slot_t slot) override;
    void set_threats_op_handler() override;
    void send_operation(action_mode_t mode, std::uint32_t serial, std::uint32_t threat_id) override;
    void close_service() override;

    std::shared_ptr<oc_fcheck_connector_t> fcheck_;
    std::shared_ptr<oc_public_connector_t> daemon_;
};
