#pragma once
// SET_CONFIG_REQUEST: replaces one application's configuration through the
// supervisor. Token-gated, except that anybody may change the preferences of
// the two GUI applications; their files and directories only a trusted peer or
// root, and what any other user writes so is bounded
// (cf_require_untrusted_bounds). Without `config` the link ends unanswered.

#include "application.pb.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/untrusted_bounds.h"
#include "vadodor/hq_local_options.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_set_config_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        if (!request.has_config())
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "SET_CONFIG_REQUEST");
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::SET_CONFIG_RESPONSE);
        reply.set_app(request.config().app());
        cf_answer(*owner, reply, "SET_CONFIG_REQUEST", [&] {
            if (!cf_is_trusted(*owner, request, trusted)) {
                if (!may_change_untrusted(*owner, request.config()))
                    cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
                if (!owner->privileged_peer())
                    cf_require_untrusted_bounds(request.config());
            }
            owner->inventory().supervisor().apply_config_patch(request.config());
        });
        cf_send_reply(*owner, reply);
    }

private:
    static bool is_gui(ox::Application app) { return app == ox::APP_MAC_GUI || app == ox::APP_LINUX_GUI; }

    static bool may_change_untrusted(const Owner& owner, const ox::AppConfig& config)
    {
        if (!is_gui(config.app()))
            return false;
        const cf_config_set_t* active = owner.inventory().config_store().active();
        return owner.privileged_peer() || (active && !cf_changes_local_options(*active, config));
    }
};
