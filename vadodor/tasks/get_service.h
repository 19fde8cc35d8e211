#pragma once
// The requests for a service's socket (GET_SE_REQUEST, GET_NCHECK_REQUEST,
// ...) and for the gateway's certificate, of public clients and of the
// components that use another service: forwarded to the monitor, which starts
// the service when it does not run; the reply goes out once the service can
// serve, or carries why it cannot. Exceptions are not handled here: they end
// the owner's link.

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

// `Service` names the request and its response, the response's tag in a pair
// (`response_tag<Out>`) and the monitor operation (`ask`).
template <typename Owner, typename Service>
class cf_get_service_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t&, bool) override
    {
        cf_ipc_trace(*owner, std::string("--> ") + Service::request);
        Service::ask(owner->inventory().monitor(),
                     cf_reply_callback(*owner, [](Owner& self, const std::exception_ptr& error, const std::string& value) {
                         out_t reply;
                         reply.set_tag(Service::template response_tag<out_t>);
                         Service::fill(reply, error, value);
                         cf_send_reply(self, reply, Service::response);
                     }));
    }
};

#define CF_SOCKET_SERVICE(service, NAME, operation)                                                           \
    struct cf_##service##_service_t {                                                                          \
        static constexpr const char* request = "GET_" #NAME "_REQUEST";                                        \
        static constexpr const char* response = "GET_" #NAME "_RESPONSE";                                      \
        template <typename Out>                                                                                \
        static constexpr auto response_tag = Out::GET_##NAME##_RESPONSE;                                      \
        static void ask(cf_monitor_t& monitor, socket_callback_t callback) { monitor.operation(std::move(callback)); } \
        template <typename Out>                                                                                \
        static void fill(Out& reply, const std::exception_ptr& error, const std::string& path)                 \
        {                                                                                                      \
            cf_fill_socket_reply(reply, error, path);                                                          \
        }                                                                                                      \
    };                                                                                                         \
    template <typename Owner>                                                                                  \
    using cf_get_##service##_t = cf_get_service_t<Owner, cf_##service##_service_t>

CF_SOCKET_SERVICE(se, SE, get_se_socket);
CF_SOCKET_SERVICE(ncheck, NCHECK, get_ncheck_socket);
CF_SOCKET_SERVICE(gated, GATED, get_gated_socket);
CF_SOCKET_SERVICE(maild, MAILD, get_maild_socket);
CF_SOCKET_SERVICE(cloudd, CLOUDD, get_cloudd_socket);
CF_SOCKET_SERVICE(lookupd, LOOKUPD, get_lookupd_socket);
CF_SOCKET_SERVICE(vpnd, VPND, get_vpnd_socket);
CF_SOCKET_SERVICE(antispam, ANTISPAM, get_antispam_socket);

#undef CF_SOCKET_SERVICE

// GET_CERTIFICATE_REQUEST: the gateway's certificate in `certificate`.
struct cf_certificate_service_t {
    static constexpr const char* request = "GET_CERTIFICATE_REQUEST";
    static constexpr const char* response = "GET_CERTIFICATE_RESPONSE";
    template <typename Out>
    static constexpr auto response_tag = Out::GET_CERTIFICATE_RESPONSE;
    static void ask(cf_monitor_t& monitor, socket_callback_t callback)
    {
        monitor.get_gated_certificate(std::move(callback));
    }
    template <typename Out>
    static void fill(Out& reply, const std::exception_ptr& error, const std::string& certificate)
    {
        if (error)
            cf_set_error(*reply.mutable_error(), error);
        else
            reply.set_certificate(certificate);
    }
};

template <typename Owner>
using cf_get_certificate_t = cf_get_service_t<Owner, cf_certificate_service_t>;
