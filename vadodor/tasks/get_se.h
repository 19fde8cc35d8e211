#pragma once
// GET_SE_REQUEST of a public client or a component: the scan engine's socket,
// through the monitor, which starts the engine when it does not run. The
// reply goes out once the engine runs its current configuration, or carries
// why it cannot. Exceptions are not handled here: they end the owner's link.

#include <exception>
#include <string>

#include "vadodor/monitor.h"
#include "vadodor/tasks/ipc_cmd.h"

// Fills a service-socket reply: `error` from the failure, else `socket_path`.
template <typename Out>
void cf_fill_socket_reply(Out& reply, const std::exception_ptr& error, const std::string& path)
{
    if (error)
        cf_set_error(*reply.mutable_error(), error);
    else
        reply.set_socket_path(path);
}

template <typename Owner>
class cf_get_se_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t&, bool) override
    {
        cf_ipc_trace(*owner, "--> GET_SE_REQUEST");
        owner->inventory().monitor().get_se_socket(
            cf_reply_callback(*owner, [](Owner& self, const std::exception_ptr& error, const std::string& path) {
                out_t reply;
                reply.set_tag(out_t::GET_SE_RESPONSE);
                cf_fill_socket_reply(reply, error, path);
                cf_send_reply(self, reply, "GET_SE_RESPONSE");
            }));
    }
};
