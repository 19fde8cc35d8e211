#pragma once
// INSTALL_UPDATES_REQUEST of the Update component: hands what it downloaded to
// the update hub's installation, unless the central server delivers the
// updates (63). The reply follows the installation.

#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/update_hub.h"

template <typename Owner>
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
            if (!hub.info().use_global_system())
                cf_throw_ipc_error(ox::EC_STANDALONE_MODE_ONLY);
            hub.install(owner->pid(), request.install(),
                        cf_reply_callback(*owner, [](Owner& self, const boost::system::error_code& result) {
                            out_t done;
                            done.set_tag(out_t::INSTALL_UPDATES_RESPONSE);
                            if (result) {
                                cf_ipc_trace(self, "INSTALL_UPDATES_REQUEST: " + result.message());
                                cf_set_error(*done.mutable_error(), result);
                            }
                            cf_send_reply(self, done, "INSTALL_UPDATES_RESPONSE");
                        }));
        });
        if (reply.has_error())
            cf_send_reply(*owner, reply, "INSTALL_UPDATES_RESPONSE");
    }
};
