#pragma once
// orvex-ctl nssthreats: the threats command for the threats that the
// NSS-volume scanner holds, reached through the daemon's application
// information.

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/system/error_code.hpp>

#include "ctl/commands/nss_access.h"
#include "ctl/commands/threats_flow.h"

class oc_nss_threats_cmd_t : public oc_threats_flow_t {
public:
    oc_nss_threats_cmd_t();
    ~oc_nss_threats_cmd_t() override;

    // The whole command; returns for status 0 (also when single operations
    // failed), throws otherwise.
    void run(int argc, char* const* argv);

private:
    void handle_threats_operations_requests(std::uint32_t serial, const boost::system::error_code& error);

    boost::signals2::connection subscribe_to_threats(threats_slot_t slot) override;
    void set_threats_op_handler() override;
    void send_operation(action_mode_t mode, std::uint32_t serial, std::uint32_t threat_id) override;
    void close_service() override;

    std::shared_ptr<oc_nss_connector_t> nss_;
    std::optional<oc_nss_access_t> access_;
};
