/*
 * Validates and dispatches the VPN daemon's frames. Configuration requests are answered by the
 * base class. Info reports are checked for the fields their mode needs before they are accepted.
 * Any other tag goes to the base's unexpected-message handling. The socket path given to callers
 * is read from the active configuration on each call.
 */
#include "vadodor/tasks/vpnd_task.h"

#include "vpnd_appinfo.pb.h"
#include "vpnd_config.pb.h"

namespace {

// A report must carry the state of the mode it runs in, and the error of a
// failed state. Throws EC_PROTOCOL_VIOLATION naming the missing field.
void check_info(const ox::VPND2VadodorMessage& message)
{
    // The text names the failed check, e.g. a server report without a server state throws with
    // "MY_INFO_NOTIFICATION: msg.info().has_server_state()".
    auto require = [](bool present, const char* what) {
        if (!present)
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, std::string("MY_INFO_NOTIFICATION: ") + what);
    };
    require(message.has_config_revision(), "msg.has_config_revision()");
    require(message.has_info(), "msg.has_info()");
    const ox::VPNDAppInfo& info = message.info();
    // Only server and client modes have required fields; a report in any other mode needs only the
    // revision and the info.
    if (info.mode() == ox::VN_MODE_SERVER) {
        require(info.has_server_state(), "msg.info().has_server_state()");
        // The error is required only in the error state; the net name is required in every server
        // state.
        if (info.server_state() == ox::VPNDAppInfo::SRV_ERROR)
            require(info.has_error(), "msg.info().has_error()");
        require(info.has_net_name(), "msg.info().has_net_name()");
    } else if (info.mode() == ox::VN_MODE_CLIENT) {
        require(info.has_client_state(), "msg.info().has_client_state()");
        if (info.client_state() == ox::VPNDAppInfo::CLNT_ERROR)
            require(info.has_error(), "msg.info().has_error()");
    }
}

} // namespace

cf_vpnd_task_t::cf_vpnd_task_t(cf_inventory_t& inventory) : cf_service_task_t(inventory, ox::APP_VPND) {}

void cf_vpnd_task_t::handle(ox::VPND2VadodorMessage& message)
{
    using in = ox::VPND2VadodorMessage;
    switch (message.tag()) {
    case in::GET_CONFIG_REQUEST:
        return answer_config();
    case in::MY_INFO_NOTIFICATION:
        // The check throws before accept_info, so an incomplete report is never accepted.
        check_info(message);
        return accept_info(info_carrier(message));
    default:
        break;
    }
    unexpected(message);
}

std::string cf_vpnd_task_t::service_socket() const
{
    return active_config<ox::VPNDConfig>().client_socket_path();
}
