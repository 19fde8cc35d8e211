#pragma once
// GET_FCHECK_REQUEST of a public client or a component: the socket on which
// the file checker serves one user, through the monitor, which starts the file
// checker when it does not run. A request without `uid` is a protocol
// violation that ends the owner's link. A peer that is not root may ask only
// for its own user id (the id is read from the socket, never trusted from the
// message); any other is answered with EC_PERMISSION_DENIED.

#include <exception>
#include <string>

#include "vadodor/monitor.h"
#include "vadodor/tasks/get_service.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_get_fcheck_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        if (!request.has_uid())
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "GET_FCHECK_REQUEST");
        cf_ipc_trace(*owner, "--> GET_FCHECK_REQUEST for " + std::to_string(request.uid()));
        auto reply = cf_reply_callback(
            *owner, [](Owner& self, const std::exception_ptr& error, const std::string& path, unsigned uid) {
                out_t reply;
                reply.set_tag(out_t::GET_FCHECK_RESPONSE);
                reply.set_uid(uid);
                cf_fill_socket_reply(reply, error, path);
                cf_send_reply(self, reply, "GET_FCHECK_RESPONSE");
            });
        if (!may_ask_for(*owner, request.uid())) {
            auto denied = cf_make_exception_ptr(cf_make_error_code(ox::EC_PERMISSION_DENIED));
            return reply(denied, std::string(), request.uid());
        }
        owner->inventory().monitor().get_fcheck_socket(request.uid(), std::move(reply));
    }

private:
    // Owners that know their peer's credentials (the public connection) admit
    // another user's id only for root; components are trusted.
    static bool may_ask_for(const Owner& owner, unsigned uid)
    {
        if constexpr (requires { owner.peer_uid(); })
            return owner.peer_uid() == 0 || owner.peer_uid() == uid;
        else
            return true;
    }
};
