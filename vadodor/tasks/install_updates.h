#pragma once
// INSTALL_UPDATES_REQUEST: hands what an update process downloaded to the
// update hub's installation. Updates come either from the update servers,
// through the Update component, or from the central server, through its agent
// (`FromHq`): a request from the other source is refused, with 63 to the
// Update component and 9 to the agent. The reply follows the installation.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/update_hub.h"

template <typename Owner, bool FromHq = false>
class cf_install_updates_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        cf_ipc_trace(*owner, "--> INSTALL_UPDATES_REQUEST");
        out_t reply;
        reply.set_tag(out_t::INSTALL_UPDATES_RESPONSE);
        cf_answer(*owner, reply, "INSTALL_UPDATES_REQUEST", [&] {
            if (!request.has_install())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_update_hub_t& hub = owner->inventory().update_hub();
            if (hub.info().use_global_system() == FromHq)
                cf_throw_ipc_error(FromHq ? ox::EC_NOT_READY : ox::EC_STANDALONE_MODE_ONLY);
            auto done = cf_reply_callback(*owner, [](Owner& self, const boost::system::error_code& result) {
                out_t reply;
                reply.set_tag(out_t::INSTALL_UPDATES_RESPONSE);
                if (result) {
                    cf_ipc_trace(self, "INSTALL_UPDATES_REQUEST: " + result.message());
                    cf_set_error(*reply.mutable_error(), result);
                }
                cf_send_reply(self, reply, "INSTALL_UPDATES_RESPONSE");
            });
            if constexpr (FromHq)
                hub.hq_install(owner->pid(), request.install(), std::move(done));
            else
                hub.install(owner->pid(), request.install(), std::move(done));
        });
        if (reply.has_error())
            cf_send_reply(*owner, reply, "INSTALL_UPDATES_RESPONSE");
    }
};
