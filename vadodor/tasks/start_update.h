#pragma once
// START_UPDATE_REQUEST of a public client or the web console: starts an update
// attempt on behalf of the requesting application. The reply, from the update
// hub's posted result, carries the attempt's id or why it did not start. A
// request without an application, or on behalf of a component, ends the link.

#include "common/enum_lex.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/update_hub.h"

template <typename Owner>
class cf_start_update_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        if (!request.has_app())
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "START_UPDATE_REQUEST");
        if (!may_start(request.app()))
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED, "START_UPDATE_REQUEST");
        cf_ipc_trace(*owner, "--> START_UPDATE_REQUEST " + cf_enum_lex(request.app()));
        owner->inventory().update_hub().start_update(
            request.app(),
            cf_reply_callback(*owner, [](Owner& self, const boost::system::error_code& result, int attempt_id) {
                out_t reply;
                reply.set_tag(out_t::START_UPDATE_RESPONSE);
                if (result) {
                    cf_ipc_trace(self, "START_UPDATE_REQUEST: " + result.message());
                    cf_set_error(*reply.mutable_error(), result);
                } else {
                    reply.set_attempt_id(static_cast<std::uint32_t>(attempt_id));
                }
                self.async_send_message(reply);
            }));
    }

private:
    // The user interfaces and the tool; no component starts an update here.
    static bool may_start(ox::Application app)
    {
        return app == ox::APP_HTTPD || app == ox::APP_GENERIC || app == ox::APP_MAC_GUI || app == ox::APP_LINUX_GUI
            || app == ox::APP_COMMAND_LINE_TOOL;
    }
};
