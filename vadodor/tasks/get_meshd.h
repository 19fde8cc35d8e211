#pragma once
// GET_MESHD_REQUEST of a public client or the file checker: the socket on
// which the mesh daemon serves one channel, through the monitor, which starts
// the mesh daemon when it does not run. A request without `meshd_channel` is a
// protocol violation that ends the owner's link; every reply names the channel.

#include <exception>
#include <string>

#include "common/enum_lex.h"
#include "vadodor/monitor.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_get_meshd_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        if (!request.has_meshd_channel())
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "GET_MESHD_REQUEST");
        cf_ipc_trace(*owner, "--> GET_MESHD_REQUEST for channel " + cf_enum_lex(request.meshd_channel()));
        owner->inventory().monitor().get_meshd_socket(
            request.meshd_channel(),
            cf_reply_callback(*owner, [](Owner& self, const std::exception_ptr& error, const std::string& path,
                                         ox::MeshDChannel channel) {
                out_t reply;
                reply.set_tag(out_t::GET_MESHD_RESPONSE);
                reply.set_meshd_channel(channel);
                cf_fill_socket_reply(reply, error, path);
                cf_send_reply(self, reply, "GET_MESHD_RESPONSE");
            }));
    }
};
